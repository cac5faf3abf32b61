#include "core/system_info.h"

#include "core/command_line.h"
#include "winservices/ansi.h"
#include "winservices/error_trap.h"
#include "winservices/fact_cache.h"
#include "winservices/module_function.h"
#include "winservices/platform.h"
#include "winservices/process_walk.h"
#include "winservices/text_helpers.h"
#include "winservices/unique_handle.h"

#include <vector>

namespace tarquel {

namespace {

report_process_list psapi_processes(HMODULE psapi) {
    report_process_list list{L"PSAPI", {}};
    const psapi_calls calls(psapi);
    const std::optional<std::vector<DWORD>> ids = calls.process_ids();
    // A failed enumeration still returns a list, empty and labelled PSAPI; the snapshot is not
    // tried after it.
    if (!ids)
        return list;
    platform& system = current_platform();
    for (const DWORD id : *ids) {
        // The rights of the walk, so that the same processes open: the limited right alone
        // would open processes the walk cannot read.
        const unique_handle process(
            ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
        // A process that this user may not open, or that has ended since the ids were read, is
        // left out of the list.
        if (!process)
            continue;
        // One query where the platform has it; reading the process's module list takes several.
        std::wstring file;
        // Three outcomes: the process is not to be listed, its module list has to be read instead,
        // or `file` already holds the answer.
        const program_query query = system.program_file(process.get(), file);
        if (query == program_query::not_listed)
            continue;
        if (query == program_query::walk) {
            const HMODULE program = calls.first_module(process.get());
            if (!program)
                continue;
            file = calls.module_file_name(process.get(), program);
        }
        // This number is a priority class, 32 for a normal process, whereas the snapshot list
        // carries a base priority, 8 for the same process. The two lists cannot be compared by it.
        list.processes.push_back(
            {id, static_cast<std::int32_t>(::GetPriorityClass(process.get())), std::move(file)});
    }
    return list;
}

std::optional<report_process_list> snapshot_process_list(HMODULE kernel) {
    std::optional<std::vector<snapshot_process>> walked = snapshot_processes(kernel);
    if (!walked)
        return std::nullopt;
    report_process_list list{L"SNAPSHOT", {}};
    for (snapshot_process& process : *walked)
        list.processes.push_back({process.id, process.priority_base, std::move(process.exe_file)});
    return list;
}

} // namespace

std::wstring SplitCommandLine(std::wstring& Program, std::wstring& Arguments) {
    const char* line = ::GetCommandLineA();
    return split_command_line(from_ansi(line ? line : ""), Program, Arguments);
}

std::wstring GetWindowsUserName() {
    return with_error_trap(L"modMain", L"GetWindowsUserName", [](trap_line& line) {
        line.mark();
        std::wstring name;
        line.mark();
        return current_platform().network_user(name) ? name : std::wstring();
    });
}

std::wstring GetWindowsFolder() {
    return text::with_trailing_backslash(current_platform().windows_directory());
}

std::wstring GetSystemFolder() {
    return text::with_trailing_backslash(current_platform().system_directory());
}

std::wstring GetDriveLetters() {
    std::wstring strings = current_platform().logical_drive_strings();
    if (strings.empty())
        return {};
    strings.pop_back();
    std::wstring letters;
    // From "A:\", NUL, "C:\" this collects "AC". The pair ":\" is skipped as a whole, one step
    // here and one by the loop, and the NUL between two drives adds nothing.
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
    // The bounds keep the shift below defined: a 64-bit value may be shifted by 63 at most. 32
    // bits and one plane give 4294967296, which is why the result needs 64 bits.
    if (!current_platform().desktop_colour_format(bits, planes) || bits < 0 || bits > 63 ||
        planes < 0)
        return 0;
    return (std::uint64_t{1} << bits) * static_cast<std::uint64_t>(planes);
}

std::wstring GetModuleFilename(std::intptr_t Handle) {
    char buffer[MAX_PATH] = {};
    // A handle of 0 names the executable of the process itself. A path that does not fit is cut
    // and its length reported as MAX_PATH, so the text is taken by length and not up to a
    // terminator.
    const DWORD length = ::GetModuleFileNameA(reinterpret_cast<HMODULE>(Handle), buffer, MAX_PATH);
    return length == 0 ? std::wstring() : from_ansi({buffer, std::min<DWORD>(length, MAX_PATH)});
}

std::optional<attribute_list> collect_resources(bool nt_family) {
    if (nt_family) {
        using gui_function = DWORD(WINAPI*)(HANDLE, DWORD);
        // The handle must live until both calls below are done, because the function pointer is
        // good only while the library stays loaded.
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
    unique_hmodule loaded;
    if (const HMODULE psapi = psapi_module(loaded))
        return psapi_processes(psapi);
    if (const unique_hmodule kernel(current_platform().load_library("kernel32")); kernel)
        return snapshot_process_list(kernel.get());
    return std::nullopt;
}

} // namespace tarquel
