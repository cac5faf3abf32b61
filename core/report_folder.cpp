#include "core/report_folder.h"

#include "core/report_file_name.h"
#include "winservices/ansi.h"
#include "winservices/error_trap.h"
#include "winservices/fact_cache.h"
#include "winservices/impersonation.h"
#include "winservices/library_info.h"
#include "winservices/platform.h"
#include "winservices/text_helpers.h"

#include <shlobj.h>
#include <windows.h>

namespace tarquel {

std::wstring GetSpecialFolder(int Folder) {
    // The current user's folder: stored diagnoses hold the user's name and address and must be
    // writable by a standard user. The flag returns the path of a missing folder too.
    std::wstring path;
    if (!current_platform().folder_path(Folder | CSIDL_FLAG_DONT_VERIFY, nullptr, path))
        return {};
    return text::with_trailing_backslash(std::move(path));
}

void CreateFolderPath(const std::wstring& Path) {
    const std::wstring path = text::with_trailing_backslash(Path);
    // Mostly the whole path is there already: one call tells, instead of one for each folder.
    SECURITY_ATTRIBUTES whole{sizeof whole, nullptr, FALSE};
    if (::CreateDirectoryA(to_ansi(path).c_str(), &whole) ||
        ::GetLastError() == ERROR_ALREADY_EXISTS)
        return;
    for (std::size_t slash = path.find(L'\\'); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
        ::CreateDirectoryA(to_ansi(path.substr(0, slash + 1)).c_str(), &attributes);
    }
}

std::wstring library_data_folder() {
    // The shell's answer takes it several rounds to the registry; the process's own user, and
    // where that user's application data lives, stay while the process runs.
    const std::wstring application_data =
        thread_impersonates() ? GetSpecialFolder(CSIDL_APPDATA)
                              : read_once_found(&constant_facts::own_application_data,
                                                [] { return GetSpecialFolder(CSIDL_APPDATA); });
    return application_data + modCompanyName + L"\\";
}

namespace {

// GetReportFilename's steps after the folder lookup, under the caller's trap.
std::wstring report_file_in(const std::wstring& data_folder, const std::wstring& Id,
                            trap_line& line) {
    const std::wstring folder = data_folder + L"Error Reports\\";
    line.mark();
    CreateFolderPath(folder);
    line.mark();
    return folder + report_file_name(Id);
}

} // namespace

std::wstring GetReportFilename(const std::wstring& Id) {
    return with_error_trap(L"modMain", L"GetReportFilename", [&](trap_line& line) {
        line.mark();
        return report_file_in(library_data_folder(), Id, line);
    });
}

std::wstring GetReportFilename(const std::wstring& Id, const std::wstring& data_folder) {
    return with_error_trap(L"modMain", L"GetReportFilename", [&](trap_line& line) {
        line.mark();
        return report_file_in(data_folder, Id, line);
    });
}

} // namespace tarquel
