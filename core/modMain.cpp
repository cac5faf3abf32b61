#include "core/modMain.h"

namespace tarquel {

namespace {

// A plain pointer rather than a static object: a static's destructor would run at process detach,
// under the loader lock, where closing internet handles is not safe. At process exit the system
// reclaims it; before an unload release_modMain frees it.
MainModule* state = nullptr;

} // namespace

Registry& MainModule::registry() {
    if (!registry_)
        registry_ = std::make_unique<Registry>();
    return *registry_;
}

MainModule& modMain() {
    if (!state)
        state = new MainModule;
    return *state;
}

void release_modMain() noexcept {
    delete state;
    state = nullptr;
}

} // namespace tarquel
