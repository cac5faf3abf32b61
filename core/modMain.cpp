#include "core/modMain.h"

namespace tarquel {

Registry& MainModule::registry() {
    if (!registry_)
        registry_ = std::make_unique<Registry>();
    return *registry_;
}

MainModule& modMain() {
    static MainModule state;
    return state;
}

} // namespace tarquel
