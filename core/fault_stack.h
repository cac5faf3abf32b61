#pragma once
// The call stack of a faulting thread, walked from another thread with dbghelp.
#include <windows.h>

#include <string>
#include <vector>

namespace tarquel {

// Frames shown at most; a deeper stack (a runaway recursion) ends with the frames nearest the
// fault.
inline constexpr std::size_t fault_stack_depth = 64;

// The frames of thread `thread_id` from `context` (its registers when it faulted), innermost
// first: "module.dll+&H00001A2B", with " (Function+&H0000001B)" when the frame lies in a function
// that the module exports. The thread must stay stopped while this runs. No symbol files are
// read. When dbghelp or the thread cannot be reached, one text that says so. `modules` receives
// the identity of each module that a frame lies in (see fault_modules.h), in the order the stack
// first meets them. Never throws anything but std::bad_alloc.
std::vector<std::wstring> fault_stack(DWORD thread_id, const CONTEXT& context,
                                      std::vector<std::wstring>& modules);

} // namespace tarquel
