#pragma once
// The minidump of a faulting process, kept in the current user's folder of dumps.
#include <windows.h>

#include <string>

namespace tarquel {

// Dumps kept in the folder: writing one more removes the oldest beyond these.
inline constexpr std::size_t kept_minidumps = 10;

// The folder of dumps, "Tarquel\Error Dumps\" of the application-data folder beside the stored
// diagnoses, ending with "\".
std::wstring minidump_folder();

// Writes a minidump of this process (the fault `pointers` of thread `thread_id`, every thread,
// the modules loaded and unloaded, no other memory) into the folder, named after `signature`
// and the local time, and then removes all but the newest `kept_minidumps`. Must run on another
// thread than the faulting one, which must stay stopped meanwhile. The file's path, or a note in
// braces saying why none was written (then no file is left): a dump is kept only when the writer
// succeeded and the file holds every stream its directory names, as a full disk leaves it not.
std::wstring write_fault_minidump(const std::wstring& signature, DWORD thread_id,
                                  EXCEPTION_POINTERS* pointers);

} // namespace tarquel
