/*
 * Turns a process identifier into the path or the bare file name of its program. ExePathFromProcID
 * picks the route by the Windows family: this process is asked directly and others through PSAPI
 * on the NT family, while elsewhere a snapshot is searched for the identifier. ExeNameFromProcID
 * takes that path and cuts it at the position GetDirExt finds. A step that fails ends in an empty
 * string.
 */
#include "winservices/process_info.h"

#include "winservices/ansi.h"
#include "winservices/path_positions.h"
#include "winservices/platform.h"
#include "winservices/process_walk.h"
#include "winservices/unique_handle.h"

#include <windows.h>

namespace tarquel {

namespace {

// A version that cannot be read counts as not NT, so the snapshot route is taken.
bool IsNT() {
    os_version version;
    return current_platform().version(version) && version.platform_id == VER_PLATFORM_WIN32_NT;
}

// Listing the modules of a process takes both rights, to query it and to read its memory; the
// holder is empty when the system refuses either.
unique_handle ProcFromProcID(std::uint32_t idProc) {
    return unique_handle(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, idProc));
}

HMODULE ModFromProcID(const psapi_calls& psapi, HANDLE process) {
    return psapi.first_module(process);
}

// The positions are set only when a full path comes back, so callers must give them starting
// values.
std::wstring GetFullPath(const std::wstring& name, int& file, int& root, int& extension) {
    if (name.empty())
        return {};
    char buffer[MAX_PATH] = {};
    char* file_part = nullptr;
    const DWORD length = ::GetFullPathNameA(to_ansi(name).c_str(), MAX_PATH, buffer, &file_part);
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::wstring full = from_ansi({buffer, length});
    GetDirExt(full, file, root, extension);
    return full;
}

// Without a backslash after the root there is no file part to cut off: the whole path is named.
std::wstring GetFileBaseExt(const std::wstring& path) {
    if (path.empty())
        return {};
    // Zero stands for "not found", since positions count from 1. For "C:\Windows\notepad.exe" file
    // is 12, and substr(11) gives "notepad.exe".
    int file = 0, root = 0, extension = 0;
    const std::wstring full = GetFullPath(path, file, root, extension);
    return file > 0 ? full.substr(static_cast<std::size_t>(file - 1)) : full;
}

std::wstring nt_exe_path(std::uint32_t idProc) {
    // The first module of a process is its program file: for this process the loader names it
    // without opening the process and walking its modules.
    if (idProc == ::GetCurrentProcessId()) {
        char buffer[MAX_PATH] = {};
        const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
        return length == 0 ? std::wstring()
                           : from_ansi({buffer, std::min<DWORD>(length, MAX_PATH)});
    }
    // Declared before psapi, whose function pointers lead into this library, so that it is
    // released last. If it does not load, those pointers are null and the result is empty.
    const unique_hmodule library(::LoadLibraryA("psapi.dll"));
    const psapi_calls psapi(library.get());
    const unique_handle process = ProcFromProcID(idProc);
    if (!process)
        return {};
    const HMODULE module = ModFromProcID(psapi, process.get());
    if (!module)
        return {};
    return psapi.module_file_name(process.get(), module);
}

std::wstring snapshot_exe_path(std::uint32_t idProc) {
    const std::optional<std::vector<snapshot_process>> processes =
        snapshot_processes(::GetModuleHandleA("kernel32"));
    // A missing snapshot function and an identifier that is not in the list end the same way, in
    // an empty path.
    if (processes) {
        for (const snapshot_process& process : *processes)
            if (process.id == idProc)
                return process.exe_file;
    }
    return {};
}

} // namespace

std::wstring ProcessInfo::ExePathFromProcID(std::uint32_t idProc) {
    return IsNT() ? nt_exe_path(idProc) : snapshot_exe_path(idProc);
}

std::wstring ProcessInfo::ExeNameFromProcID(std::uint32_t idProc) {
    return GetFileBaseExt(ExePathFromProcID(idProc));
}

} // namespace tarquel
