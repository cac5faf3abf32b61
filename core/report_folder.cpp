#include "core/report_folder.h"

#include "core/report_file_name.h"
#include "winservices/ansi.h"
#include "winservices/error_trap.h"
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
    for (std::size_t slash = path.find(L'\\'); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
        ::CreateDirectoryA(to_ansi(path.substr(0, slash + 1)).c_str(), &attributes);
    }
}

std::wstring GetReportFilename(const std::wstring& Id) {
    return with_error_trap(L"modMain", L"GetReportFilename", [&](int& line) {
        line = 1;
        const std::wstring folder =
            GetSpecialFolder(CSIDL_APPDATA) + modCompanyName + L"\\Error Reports\\";
        line = 2;
        CreateFolderPath(folder);
        line = 3;
        return folder + report_file_name(Id);
    });
}

} // namespace tarquel
