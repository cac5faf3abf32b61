#pragma once
// Whether the calling thread acts for another user than its process's.
namespace tarquel {

// True while the calling thread impersonates a user (it has a token of its own), and when that
// cannot be told; false when it acts as the process's own user. Never raises.
bool thread_impersonates() noexcept;

} // namespace tarquel
