#include "core/report_folder.h"

#include "core/report_file_name.h"
#include "winservices/ansi.h"
#include "winservices/error_trap.h"
#include "winservices/library_info.h"

#include <shlobj.h>
#include <windows.h>

#include <cstring>

namespace tarquel {

std::wstring GetSpecialFolder(int Folder) {
    char buffer[MAX_PATH + 1];
    std::memset(buffer, ' ', MAX_PATH);
    buffer[MAX_PATH] = '\0';
    // The token -1 selects the default user; the flag returns the path of a missing folder too.
    if (::SHGetFolderPathA(::GetDesktopWindow(), Folder | CSIDL_FLAG_DONT_VERIFY,
                           reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_CURRENT, buffer) != S_OK)
        return {};
    std::wstring path = from_ansi({buffer, ::strnlen(buffer, MAX_PATH)});
    if (path.empty() || path.back() != L'\\')
        path.push_back(L'\\');
    return path;
}

void CreateFolderPath(const std::wstring& Path) {
    std::wstring path = Path;
    if (path.empty() || path.back() != L'\\')
        path.push_back(L'\\');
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
