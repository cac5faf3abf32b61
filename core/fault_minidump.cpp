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
    // The stamp takes 19 characters, milliseconds included, and the terminator.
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

// `folder` must end with "\", since the pattern and the file names are appended to it directly.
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
    // Newest first, so that with 12 dumps the entries 10 and 11 are the oldest two and are
    // deleted. A file that cannot be deleted simply stays.
    std::sort(dumps.begin(), dumps.end(),
              [](const dump& a, const dump& b) { return a.written > b.written; });
    for (std::size_t i = kept_minidumps; i < dumps.size(); ++i)
        ::DeleteFileW((folder + dumps[i].name).c_str());
}

std::wstring not_written(const wchar_t* why) {
    return std::wstring(L"{Minidump not written: ") + why + L"}";
}

bool read_at(HANDLE file, ULONGLONG offset, void* into, DWORD size) noexcept {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ::ReadFile(file, into, size, &read, &at) && read == size;
}

constexpr ULONG32 dump_signature = 0x504D444D; // "MDMP"

// Streams a dump of this process holds at most: a directory that names more is not one of
// dbghelp's.
constexpr ULONG32 most_streams = 1024;

// The length that the dump in `file` says it has: the end of its directory and of the last of
// its streams. 0 when the file does not begin with a dump's header and directory.
ULONGLONG dump_extent(HANDLE file) noexcept {
    MINIDUMP_HEADER header{};
    if (!read_at(file, 0, &header, sizeof header) || header.Signature != dump_signature ||
        header.NumberOfStreams > most_streams)
        return 0;
    ULONGLONG end =
        header.StreamDirectoryRva + ULONGLONG{header.NumberOfStreams} * sizeof(MINIDUMP_DIRECTORY);
    for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry{};
        if (!read_at(file, header.StreamDirectoryRva + ULONGLONG{i} * sizeof entry, &entry,
                     sizeof entry))
            return 0;
        end = std::max(end, ULONGLONG{entry.Location.Rva} + entry.Location.DataSize);
    }
    return end;
}

bool is_disk_full(DWORD error) noexcept {
    for (const DWORD full : {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL})
        if (error == full || error == static_cast<DWORD>(HRESULT_FROM_WIN32(full)))
            return true;
    return false;
}

// Why the dump in `file` is not whole, or null when it is. The writer's answer is not
// enough: one that meets a full disk may still tell of success, and leave a dump that ends
// where the disk did, its directory naming streams beyond the end.
const wchar_t* fault_of_dump(HANDLE file, bool written, DWORD error,
                             const std::wstring& folder) noexcept {
    LARGE_INTEGER size{};
    const ULONGLONG extent = dump_extent(file);
    const bool sized = ::GetFileSizeEx(file, &size);
    if (written && extent != 0 && sized && static_cast<ULONGLONG>(size.QuadPart) >= extent)
        return nullptr;
    // Full: the writer says so, or what the dump lacks is more than the disk has left.
    ULARGE_INTEGER free{};
    const bool full =
        is_disk_full(error) ||
        (extent != 0 && sized && ::GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) &&
         free.QuadPart < extent - static_cast<ULONGLONG>(size.QuadPart));
    return full ? L"the disk is full" : L"the dump could not be written";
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
    const wchar_t* fault = nullptr;
    {
        // Read too: the dump is checked once written.
        const unique_file file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return not_written(L"the file could not be created");
        MINIDUMP_EXCEPTION_INFORMATION exception{thread_id, pointers, FALSE};
        const bool written = dbghelp.write_dump(
            process.get(), ::GetCurrentProcessId(), file.get(),
            static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithUnloadedModules),
            pointers ? &exception : nullptr, nullptr, nullptr);
        fault = fault_of_dump(file.get(), written, ::GetLastError(), folder);
    }
    if (fault) {
        // A dump that is not whole misleads whoever opens it: no file is left.
        ::DeleteFileW(path.c_str());
        return not_written(fault);
    }
    remove_older_dumps(folder);
    return path;
}

} // namespace tarquel
