/*
 * Lists processes and names their program files through functions looked up at run time.
 * snapshot_processes does its whole work in one call: it takes a snapshot, walks it and copies
 * each record. psapi_calls keeps three PSAPI pointers from its constructor on, and first_module
 * supplies the handle that module_file_name needs. A missing function is met by a null check
 * before the call and becomes an empty or null answer.
 */
#include "winservices/process_walk.h"

#include "winservices/ansi.h"
#include "winservices/module_function.h"
#include "winservices/unique_handle.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

namespace tarquel {

namespace {

// 1000 identifiers fill 4000 bytes; processes beyond that are left out of the list without notice.
constexpr DWORD most_processes = 1000;

} // namespace

std::optional<std::vector<snapshot_process>> snapshot_processes(HMODULE kernel) {
    using snapshot_function = HANDLE(WINAPI*)(DWORD, DWORD);
    using walk_function = BOOL(WINAPI*)(HANDLE, tagPROCESSENTRY32*);
    const auto take = find_function<snapshot_function>(kernel, "CreateToolhelp32Snapshot");
    if (!take)
        return std::nullopt;
    std::vector<snapshot_process> processes;
    const auto first = find_function<walk_function>(kernel, "Process32First");
    const auto next = find_function<walk_function>(kernel, "Process32Next");
    const unique_snapshot snapshot(take(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || !first || !next)
        return processes;
    tagPROCESSENTRY32 entry{}; // the ANSI record: 296 bytes, 304 on 64-bit Windows
    // Process32First fails unless the record tells its own size. The same record serves the whole
    // walk, so each name is copied out before the next step overwrites it.
    entry.dwSize = sizeof entry;
    for (BOOL more = first(snapshot.get(), &entry); more; more = next(snapshot.get(), &entry)) {
        processes.push_back(
            {entry.th32ProcessID, static_cast<std::int32_t>(entry.pcPriClassBase),
             from_ansi({entry.szExeFile, ::strnlen(entry.szExeFile, sizeof entry.szExeFile)})});
    }
    return processes;
}

// Takes no reference to the module. A null module gives three null pointers, and the methods then
// answer as if the call had failed.
psapi_calls::psapi_calls(HMODULE psapi) noexcept
    : enum_processes_(find_function<decltype(enum_processes_)>(psapi, "EnumProcesses")),
      enum_modules_(find_function<decltype(enum_modules_)>(psapi, "EnumProcessModules")),
      module_file_name_(find_function<decltype(module_file_name_)>(psapi, "GetModuleFileNameExA")) {
}

std::optional<std::vector<DWORD>> psapi_calls::process_ids() const {
    std::vector<DWORD> ids(most_processes);
    DWORD bytes = 0;
    if (!enum_processes_ ||
        !enum_processes_(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return std::nullopt;
    // The call reports bytes, not a count: 240 bytes make 60 identifiers. The vector shrinks to
    // what was filled in and never grows past its own size.
    ids.resize(std::min<std::size_t>(bytes / sizeof(DWORD), ids.size()));
    return ids;
}

HMODULE psapi_calls::first_module(HANDLE process) const noexcept {
    HMODULE module = nullptr;
    // Receives the room that all modules would take; it is not needed, as the call succeeds with a
    // buffer too small for the full list.
    DWORD needed = 0;
    // Room for exactly one handle: the first module is the program file.
    return enum_modules_ && enum_modules_(process, &module, sizeof module, &needed) ? module
                                                                                    : nullptr;
}

std::wstring psapi_calls::module_file_name(HANDLE process, HMODULE module) const {
    char buffer[MAX_PATH] = {};
    const DWORD length =
        module_file_name_ ? module_file_name_(process, module, buffer, MAX_PATH) : 0;
    // The clamp keeps the view inside the buffer whatever length is reported.
    return length == 0 ? std::wstring() : from_ansi({buffer, std::min<DWORD>(length, MAX_PATH)});
}

} // namespace tarquel
