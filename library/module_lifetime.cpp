/*
 * Keeps one atomic count shared by live objects and server locks, so can_unload says yes only at
 * zero: two objects and one lock make 3, and all three must go first. release_library_state then
 * drops the library-wide state piece by piece.
 */
#include "library/module_lifetime.h"

#include "core/modMain.h"
#include "dialogs/frmVariables.h"
#include "library/type_library.h"
#include "winservices/fact_cache.h"
#include "winservices/form.h"

#include <atomic>

namespace tarquel {

namespace {

std::atomic<long>& outstanding() {
    static std::atomic<long> count{0};
    return count;
}

} // namespace

void object_created() noexcept { ++outstanding(); }
void object_destroyed() noexcept { --outstanding(); }
void lock_server(bool lock) noexcept { lock ? ++outstanding() : --outstanding(); }
bool can_unload() noexcept { return outstanding() == 0; }

void release_library_state() noexcept {
    release_shared_frmVariables();
    release_modMain();
    release_type_library();
    release_fact_cache();
    ui::release_form_resources();
}

} // namespace tarquel
