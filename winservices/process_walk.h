#pragma once
// The two ways of listing processes: PSAPI on the NT family, the tool-help snapshot on the
// Windows 95 family. The functions are found at run time in the modules the caller hands in, so
// that a missing library or entry point leaves that way out instead of failing to load.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarquel {

struct snapshot_process {
    std::uint32_t id = 0;
    std::int32_t priority_base = 0;
    std::wstring exe_file; // as the snapshot names it
};

// The processes of a tool-help snapshot taken through `kernel`'s functions: nothing when
// `kernel` has no CreateToolhelp32Snapshot, an empty list when the snapshot cannot be walked.
std::optional<std::vector<snapshot_process>> snapshot_processes(HMODULE kernel);

class psapi_calls {
  public:
    // The PSAPI functions of `psapi`, which must stay loaded while this object is used.
    explicit psapi_calls(HMODULE psapi) noexcept;

    // Up to 1000 identifiers of running processes; nothing when they cannot be listed.
    std::optional<std::vector<DWORD>> process_ids() const;
    // The first module of `process`, its program file; null when unknown.
    HMODULE first_module(HANDLE process) const noexcept;
    // The path of `module` in `process`; empty when unknown.
    std::wstring module_file_name(HANDLE process, HMODULE module) const;

  private:
    BOOL(WINAPI* enum_processes_)(DWORD*, DWORD, DWORD*);
    BOOL(WINAPI* enum_modules_)(HANDLE, HMODULE*, DWORD, DWORD*);
    DWORD(WINAPI* module_file_name_)(HANDLE, HMODULE, LPSTR, DWORD);
};

} // namespace tarquel
