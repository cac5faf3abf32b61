#include "core/system_info.h"

#include "core/command_line.h"
#include "winservices/ansi.h"
#include "winservices/error_trap.h"
#include "winservices/platform.h"
#include "winservices/unique_handle.h"

#include <tlhelp32.h>

#include <vector>

namespace tarquel {

namespace {

std::wstring with_backslash(std::wstring folder) {
    if (folder.empty() || folder.back() != L'\\')
        folder.push_back(L'\\');
    return folder;
}

template <typename Function> Function find_function(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

using enum_processes_function = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using enum_process_modules_function = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using module_file_name_function = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);

// GetProcessModuleFilename: the module's path, empty when unknown.
std::wstring GetProcessModuleFilename(module_file_name_function query, HANDLE process,
                                      HMODULE module) {
    char buffer[MAX_PATH] = {};
    const DWORD length = query ? query(process, module, buffer, MAX_PATH) : 0;
    return length == 0 ? std::wstring() : from_ansi({buffer, std::min<DWORD>(length, MAX_PATH)});
}

report_process_list psapi_processes(HMODULE psapi) {
    report_process_list list{L"PSAPI", {}};
    const auto enum_processes = find_function<enum_processes_function>(psapi, "EnumProcesses");
    const auto enum_modules =
        find_function<enum_process_modules_function>(psapi, "EnumProcessModules");
    const auto file_name = find_function<module_file_name_function>(psapi, "GetModuleFileNameExA");
    std::vector<DWORD> ids(1000);
    DWORD bytes = 0;
    if (!enum_processes || !enum_processes(ids.data(), 4000, &bytes))
        return list;
    ids.resize(std::min<std::size_t>(bytes / 4, ids.size()));
    std::vector<HMODULE> modules(1000);
    for (const DWORD id : ids) {
        const unique_handle process(::OpenProcess(0x410, FALSE, id));
        if (!process)
            continue;
        DWORD needed = 0;
        if (!enum_modules || !enum_modules(process.get(), modules.data(), 4000, &needed))
            continue;
        list.processes.push_back({id, static_cast<std::int32_t>(::GetPriorityClass(process.get())),
                                  GetProcessModuleFilename(file_name, process.get(), modules[0])});
    }
    return list;
}

std::optional<report_process_list> snapshot_processes(HMODULE kernel) {
    using snapshot_function = HANDLE(WINAPI*)(DWORD, DWORD);
    using walk_function = BOOL(WINAPI*)(HANDLE, tagPROCESSENTRY32*);
    const auto take = find_function<snapshot_function>(kernel, "CreateToolhelp32Snapshot");
    if (!take)
        return std::nullopt;
    report_process_list list{L"SNAPSHOT", {}};
    const auto first = find_function<walk_function>(kernel, "Process32First");
    const auto next = find_function<walk_function>(kernel, "Process32Next");
    const unique_snapshot snapshot(take(14, 0));
    if (!snapshot || !first || !next)
        return list;
    tagPROCESSENTRY32 entry{}; // the ANSI record, 296 bytes
    entry.dwSize = sizeof entry;
    for (BOOL more = first(snapshot.get(), &entry); more; more = next(snapshot.get(), &entry)) {
        list.processes.push_back(
            {entry.th32ProcessID, static_cast<std::int32_t>(entry.pcPriClassBase),
             from_ansi({entry.szExeFile, ::strnlen(entry.szExeFile, sizeof entry.szExeFile)})});
    }
    return list;
}

} // namespace

std::wstring SplitCommandLine(std::wstring& Program, std::wstring& Arguments) {
    const char* line = ::GetCommandLineA();
    return split_command_line(from_ansi(line ? line : ""), Program, Arguments);
}

std::wstring GetWindowsUserName() {
    return with_error_trap(L"modMain", L"GetWindowsUserName", [](int& line) {
        line = 1;
        std::wstring name;
        line = 2;
        return current_platform().network_user(name) ? name : std::wstring();
    });
}

std::wstring GetWindowsFolder() { return with_backslash(current_platform().windows_directory()); }

std::wstring GetSystemFolder() { return with_backslash(current_platform().system_directory()); }

std::wstring GetDriveLetters() {
    std::wstring strings = current_platform().logical_drive_strings();
    if (strings.empty())
        return {};
    strings.pop_back();
    std::wstring letters;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (strings.compare(i, 2, L":\\") == 0)
            ++i;
        else if (strings[i] != L'\0')
            letters.push_back(strings[i]);
    }
    return letters;
}

void GetDiskSpace(wchar_t Letter, std::uint64_t& Free, std::uint64_t& Total) {
    if (!current_platform().disk_space(Letter, Free, Total))
        Free = Total = 0;
}

std::uint64_t GetColorDepth() {
    int bits = 0;
    int planes = 0;
    if (!current_platform().desktop_colour_format(bits, planes) || bits < 0 || bits > 63 ||
        planes < 0)
        return 0;
    return (std::uint64_t{1} << bits) * static_cast<std::uint64_t>(planes);
}

std::wstring GetModuleFilename(std::intptr_t Handle) {
    char buffer[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(reinterpret_cast<HMODULE>(Handle), buffer, MAX_PATH);
    return length == 0 ? std::wstring() : from_ansi({buffer, std::min<DWORD>(length, MAX_PATH)});
}

std::optional<attribute_list> collect_resources(bool nt_family) {
    if (nt_family) {
        using gui_function = DWORD(WINAPI*)(HANDLE, DWORD);
        const unique_hmodule user(current_platform().load_library("user32.dll"));
        const auto query =
            user ? find_function<gui_function>(user.get(), "GetGuiResources") : nullptr;
        if (!query)
            return std::nullopt;
        return nt_resources(query(::GetCurrentProcess(), 0), query(::GetCurrentProcess(), 1));
    }
    using free_function = UINT(WINAPI*)(UINT);
    const unique_hmodule meter(current_platform().load_library("RSRC32.DLL"));
    const auto query =
        meter ? find_function<free_function>(meter.get(), "_MyGetFreeSystemResources32@4")
              : nullptr;
    if (!query)
        return std::nullopt;
    return free_resources(query(0), query(1), query(2));
}

std::optional<report_process_list> collect_processes() {
    if (const unique_hmodule psapi(current_platform().load_library("psapi.dll")); psapi)
        return psapi_processes(psapi.get());
    if (const unique_hmodule kernel(current_platform().load_library("kernel32")); kernel)
        return snapshot_processes(kernel.get());
    return std::nullopt;
}

} // namespace tarquel
