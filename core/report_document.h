#pragma once
// The error report document: the element tree written from the error record and the facts the
// collectors gathered. A fact that could not be obtained is absent, and only its element is left
// out, so the document stays balanced whatever failed.
#include "core/error_record.h"
#include "core/report_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarquel {

struct report_file_version {
    std::wstring configured_name; // as split from the setting, blanks included
    std::wstring used_name; // the name FileInfo read: a bare name becomes a system-folder path
    // The version summary; empty when the file has no version resource, absent when reading
    // it failed (then the file stays out of the file-version list text too).
    std::optional<std::wstring> info;
};

struct report_platform {
    std::wstring name;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

struct report_memory {
    std::uint32_t load = 0;
    std::uint32_t physical_total = 0, physical_available = 0;
    std::uint32_t page_total = 0, page_available = 0;
    std::uint32_t virtual_total = 0, virtual_available = 0;
};

struct report_drive {
    wchar_t letter = L'?';
    std::uint32_t type = 0;
    std::uint64_t total = 0; // written for fixed drives (type 3) only
    std::uint64_t free = 0;
};

struct report_process {
    std::uint32_t id = 0; // written signed, as the identifiers of the Windows 95 family appear
    std::int32_t priority = 0;
    std::wstring filename;
};

struct report_process_list {
    std::wstring source; // "PSAPI" or "SNAPSHOT"
    std::vector<report_process> processes;
};

struct report_screen {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t color_depth = 0;
};

struct report_facts {
    std::optional<std::wstring> date_time;
    std::optional<std::vector<report_file_version>> dll_versions; // absent: no "DLLVersions"
    std::optional<report_platform> platform;
    std::optional<std::wstring> user_login_name;
    std::optional<std::wstring> windows_folder;
    std::optional<std::wstring> system_folder;
    std::optional<attribute_list> resources;
    std::optional<report_memory> memory;
    std::vector<report_drive> drives;
    std::optional<report_process_list> processes; // absent: no way to list processes
    std::optional<std::int32_t> boot_mode, debug, dbcs, mid_eastern;
    std::optional<report_screen> screen;
};

// Empties record.ErrorText and writes the whole document into it; returns the file-version list
// text ("name=summary;" per file read).
std::wstring write_report(ErrorRecord& record, const report_facts& facts);

// The attributes of Resources: GDI and User in use on the NT family, the free System, GDI and User
// percentages elsewhere.
attribute_list nt_resources(std::uint32_t gdi, std::uint32_t user);
attribute_list free_resources(std::uint32_t system, std::uint32_t gdi, std::uint32_t user);

} // namespace tarquel
