#include "core/modMain.h"

#include "winservices/exclusive_lock.h"

#include <utility>

namespace tarquel {

namespace {

// A plain pointer rather than a static object: a static's destructor would run at process detach,
// under the loader lock, where closing internet handles is not safe. At process exit the system
// reclaims it; before an unload release_modMain frees it.
MainModule* state = nullptr;
// Guards `state` itself: two apartments may make their first objects at once.
SRWLOCK state_lock = SRWLOCK_INIT;

} // namespace

MainModule& modMain() {
    const exclusive_lock hold(state_lock);
    if (!state)
        state = new MainModule;
    return *state;
}

void release_modMain() noexcept {
    MainModule* released = nullptr;
    {
        const exclusive_lock hold(state_lock);
        std::swap(released, state);
    }
    delete released;
}

} // namespace tarquel
