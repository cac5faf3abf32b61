#include "winservices/process_info.h"

#include "winservices/ansi.h"
#include "winservices/path_positions.h"
#include "winservices/platform.h"
#include "winservices/unique_handle.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <windows.h>

#include <cstring>

// The ANSI walk of the snapshot: the header names the wide one in a UNICODE build.
#undef Process32First
#undef Process32Next

namespace tarquel {

namespace {

bool IsNT() {
    os_version version;
    return current_platform().version(version) && version.platform_id == VER_PLATFORM_WIN32_NT;
}

std::wstring StrZToStr(const char* text, std::size_t capacity) {
    return from_ansi({text, ::strnlen(text, capacity)});
}

unique_handle ProcFromProcID(std::uint32_t idProc) {
    return unique_handle(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, idProc));
}

HMODULE ModFromProcID(HANDLE process) {
    HMODULE module = nullptr;
    DWORD needed = 0;
    return ::EnumProcessModules(process, &module, sizeof module, &needed) ? module : nullptr;
}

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
    const unique_handle process = ProcFromProcID(idProc);
    if (!process)
        return {};
    const HMODULE module = ModFromProcID(process.get());
    if (!module)
        return {};
    char buffer[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameExA(process.get(), module, buffer, MAX_PATH);
    return length == 0 ? std::wstring() : from_ansi({buffer, std::min<DWORD>(length, MAX_PATH)});
}

std::wstring snapshot_exe_path(std::uint32_t idProc) {
    const unique_snapshot snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return {};
    tagPROCESSENTRY32 entry{}; // the ANSI record, 296 bytes
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot.get(), &entry); more;
         more = ::Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == idProc)
            return StrZToStr(entry.szExeFile, sizeof entry.szExeFile);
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
