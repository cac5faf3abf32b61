// The diagnosis, proxy and connection-error windows under the virtual display.
#include "tests/diagnosis/diagnosis_test_support.h"

namespace tarquel {
namespace {} // namespace
} // namespace tarquel
