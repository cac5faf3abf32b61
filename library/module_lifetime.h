#pragma once
// Counts the library's live objects and server locks, for DllCanUnloadNow.

namespace tarquel {

void object_created() noexcept;
void object_destroyed() noexcept;
void lock_server(bool lock) noexcept;
bool can_unload() noexcept;

} // namespace tarquel
