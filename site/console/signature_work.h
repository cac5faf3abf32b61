#pragma once
// The line that shows staff's work on a signature beside its status: the bug filed for it (a
// link) and who it is assigned to.
#include "site/store/store.h"

#include <string>

namespace tarquel::site {

std::string work_line(const signature_summary& s);

} // namespace tarquel::site
