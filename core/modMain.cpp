#include "core/modMain.h"

#include <windows.h>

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
    ::AcquireSRWLockExclusive(&state_lock);
    if (!state) {
        try {
            state = new MainModule;
        } catch (...) {
            ::ReleaseSRWLockExclusive(&state_lock);
            throw;
        }
    }
    MainModule& made = *state;
    ::ReleaseSRWLockExclusive(&state_lock);
    return made;
}

void release_modMain() noexcept {
    ::AcquireSRWLockExclusive(&state_lock);
    MainModule* released = state;
    state = nullptr;
    ::ReleaseSRWLockExclusive(&state_lock);
    delete released;
}

} // namespace tarquel
