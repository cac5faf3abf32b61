/*
 * Collects facts about the machine one after another and hands them, with the error record, to
 * write_report. The optional facts are fetched through gather, which turns an exception into an
 * absent value so that the later collectors still run. The platform step also fills the outputs
 * returned to the caller, and its nt_family flag steers the resource step. The document is written
 * last, once the collectors have run.
 */
#include "core/report_build.h"

#include "core/application_settings.h"
#include "core/file_version.h"
#include "core/platform_name.h"
#include "core/report_document.h"
#include "core/system_info.h"
#include "core/text_operations.h"
#include "winservices/platform.h"

#include <algorithm>
#include <cstdint>

namespace tarquel {

namespace {

// Runs one collector; a failure leaves its fact absent and the build goes on.
template <typename Fact, typename Collector>
void gather(std::optional<Fact>& fact, Collector&& collector) noexcept {
    try {
        // The collector may return a plain value or an optional; a returned nullopt leaves the
        // fact absent just as an exception does.
        fact = collector();
    } catch (...) {
        fact.reset();
    }
}

std::vector<report_file_version> file_versions(const std::wstring& setting) {
    std::vector<std::wstring> names;
    Split(setting, L",", names);
    std::vector<report_file_version> files;
    for (const std::wstring& name : names) {
        // used_name starts as a copy because FileInfo turns a bare name into the path it reads,
        // while configured_name keeps the text of the setting.
        report_file_version file{name, name, std::nullopt};
        try {
            file.info = FileInfo(file.used_name, L".");
        } catch (...) {
            // FileInfo has shown its message; the file keeps its element without a version.
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::vector<report_drive> drives() {
    std::vector<report_drive> list;
    for (const wchar_t letter : GetDriveLetters()) {
        report_drive drive{letter, current_platform().drive_type(letter), 0, 0};
        // Other drive types keep zero sizes, which write_drives does not write.
        if (drive.type == DRIVE_FIXED)
            GetDiskSpace(letter, drive.free, drive.total);
        list.push_back(drive);
    }
    return list;
}

} // namespace

report_outputs build_report(ErrorRecord& record) {
    report_outputs outputs;
    report_facts facts;
    platform& system = current_platform();
    gather(facts.date_time, [&] { return system.now_text(); });
    gather(facts.dll_versions, [&]() -> std::optional<std::vector<report_file_version>> {
        const std::wstring setting = application_setting_text(record.RootKey, L"DLLVersions");
        if (setting.empty())
            return std::nullopt;
        return file_versions(setting);
    });
    gather(facts.platform, [&]() -> std::optional<report_platform> {
        os_version version;
        // Without a version the outputs keep their defaults: an empty name, zeros and nt_family
        // false.
        if (!system.version(version))
            return std::nullopt;
        outputs.platform_name = platform_name(version.platform_id, version.major, version.minor);
        outputs.major = version.major;
        outputs.minor = version.minor;
        outputs.build = version.build;
        outputs.nt_family = version.platform_id == platform_nt;
        return report_platform{outputs.platform_name, version.major, version.minor, version.build};
    });
    gather(facts.user_login_name, [] { return GetWindowsUserName(); });
    gather(facts.windows_folder, [] { return GetWindowsFolder(); });
    gather(facts.system_folder, [] { return GetSystemFolder(); });
    // Must follow the platform step, which sets nt_family; any earlier, the flag would still be
    // false on an NT system.
    gather(facts.resources, [&] { return collect_resources(outputs.nt_family); });
    gather(facts.memory, [&] {
        const MEMORYSTATUS status = system.memory_status();
        // The report's figures are 32-bit; a 64-bit process sees sizes beyond them (its virtual
        // space alone), which read as the largest figure, as a 32-bit process is told.
        const auto figure = [](SIZE_T bytes) {
            // 8589934592 bytes (8 GB) become 4294967295, where a bare cast would keep only the low
            // 32 bits and report 0.
            return static_cast<std::uint32_t>(std::min<SIZE_T>(bytes, UINT32_MAX));
        };
        return report_memory{status.dwMemoryLoad,
                             figure(status.dwTotalPhys),
                             figure(status.dwAvailPhys),
                             figure(status.dwTotalPageFile),
                             figure(status.dwAvailPageFile),
                             figure(status.dwTotalVirtual),
                             figure(status.dwAvailVirtual)};
    });
    // The drive list is a plain vector, so gather cannot take it. After a failure it is empty, and
    // the document shows a Drives element without entries.
    try {
        facts.drives = drives();
    } catch (...) {
        facts.drives.clear();
    }
    gather(facts.processes, [] { return collect_processes(); });
    gather(facts.boot_mode, [&] { return system.system_metric(SM_CLEANBOOT); });
    gather(facts.debug, [&] { return system.system_metric(SM_DEBUG); });
    gather(facts.dbcs, [&] { return system.system_metric(SM_DBCSENABLED); });
    gather(facts.mid_eastern, [&] { return system.system_metric(SM_MIDEASTENABLED); });
    gather(facts.screen, [&] {
        return report_screen{system.system_metric(SM_CXSCREEN), system.system_metric(SM_CYSCREEN),
                             GetColorDepth()};
    });
    outputs.file_versions = write_report(record, facts);
    return outputs;
}

} // namespace tarquel
