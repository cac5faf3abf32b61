#include "core/fault_minidump.h"

#include "core/dbghelp_library.h"
#include "core/report_file_name.h"
#include "core/report_folder.h"
#include "winservices/library_info.h"
#include "winservices/unique_handle.h"

#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace tarquel {

namespace {

std::wstring local_time_stamp() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    wchar_t text[32];
    std::swprintf(text, 32, L"%04u%02u%02u-%02u%02u%02u-%03u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

// The file name: the signature, written and shortened as a stored diagnosis's name is, so that no
// signature leads out of the folder or makes a path too long, and the time.
std::wstring dump_file_name(const std::wstring& signature) {
    std::wstring name = report_file_name(signature);
    name.resize(name.size() - std::char_traits<wchar_t>::length(L".html"));
    return name + L"_" + local_time_stamp() + L".dmp";
}

void remove_older_dumps(const std::wstring& folder) {
    struct dump {
        std::wstring name;
        ULONGLONG written;
    };
    std::vector<dump> dumps;
    WIN32_FIND_DATAW found;
    const unique_find search(::FindFirstFileW((folder + L"*.dmp").c_str(), &found));
    if (!search)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            dumps.push_back(
                {found.cFileName, (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) |
                                      found.ftLastWriteTime.dwLowDateTime});
    } while (::FindNextFileW(search.get(), &found));
    if (dumps.size() <= kept_minidumps)
        return;
    std::sort(dumps.begin(), dumps.end(),
              [](const dump& a, const dump& b) { return a.written > b.written; });
    for (std::size_t i = kept_minidumps; i < dumps.size(); ++i)
        ::DeleteFileW((folder + dumps[i].name).c_str());
}

std::wstring not_written(const wchar_t* why) {
    return std::wstring(L"{Minidump not written: ") + why + L"}";
}

} // namespace

std::wstring minidump_folder() {
    return GetSpecialFolder(CSIDL_APPDATA) + modCompanyName + L"\\Error Dumps\\";
}

std::wstring write_fault_minidump(const std::wstring& signature, DWORD thread_id,
                                  EXCEPTION_POINTERS* pointers) {
    const dbghelp_library dbghelp;
    if (!dbghelp.write_dump)
        return not_written(L"dbghelp could not be loaded");
    const unique_handle process(
        ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE,
                      ::GetCurrentProcessId()));
    if (!process)
        return not_written(L"the process could not be opened");
    const std::wstring folder = minidump_folder();
    CreateFolderPath(folder);
    const std::wstring path = folder + dump_file_name(signature);
    bool written = false;
    {
        const unique_file file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return not_written(L"the file could not be created");
        MINIDUMP_EXCEPTION_INFORMATION exception{thread_id, pointers, FALSE};
        written = dbghelp.write_dump(
            process.get(), ::GetCurrentProcessId(), file.get(),
            static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithUnloadedModules),
            pointers ? &exception : nullptr, nullptr, nullptr);
    }
    if (!written) {
        ::DeleteFileW(path.c_str());
        return not_written(L"the dump could not be written");
    }
    remove_older_dumps(folder);
    return path;
}

} // namespace tarquel
