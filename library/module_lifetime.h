#pragma once
// Counts the library's live objects and server locks, for DllCanUnloadNow, and releases the
// library-wide state before an unload.

namespace tarquel {

void object_created() noexcept;
void object_destroyed() noexcept;
void lock_server(bool lock) noexcept;
bool can_unload() noexcept;

// Releases the library-wide objects (shared state, the shared variables window, the type
// library, the facts kept for the process), which own windows, internet handles and COM
// references and so cannot wait for process detach. Called when the library answers that it may be
// unloaded.
void release_library_state() noexcept;

} // namespace tarquel
