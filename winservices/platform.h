#pragma once
// The platform as the collectors of system facts ask it: the Windows calls whose answers depend
// on the Windows family, the machine or the moment. Tests put another platform in place to
// present the Windows 95 family, a missing library, a fixed machine or a file system that Wine
// does not have; the library itself only ever uses the real one.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarquel {

// What one query tells of a process's program file.
enum class program_query {
    named,      // the path is the one the walk of its modules would give
    not_listed, // the walk cannot read the process either (a 64-bit one seen from a 32-bit one)
    walk,       // the query cannot tell (missing before Windows Vista, failed, a longer path)
};

struct os_version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t platform_id = 0;
};

class platform {
  public:
    virtual ~platform() = default;

    // GetVersionExA; false when it fails.
    virtual bool version(os_version& version);
    // LoadLibraryA: the caller owns the reference; null when the library is missing.
    virtual HMODULE load_library(const char* name);
    // The current local date and time in the general date format.
    virtual std::wstring now_text();
    // WNetGetUserA of the current user; false when it fails.
    virtual bool network_user(std::wstring& name);
    // GetWindowsDirectoryA and GetSystemDirectoryA: the characters the call returned.
    virtual std::wstring windows_directory();
    virtual std::wstring system_directory();
    virtual MEMORYSTATUS memory_status();
    // GetLogicalDriveStringsA with room for 260 characters: what it returned, NULs included.
    virtual std::wstring logical_drive_strings();
    virtual std::uint32_t drive_type(wchar_t letter);
    // GetDiskFreeSpaceExA of the drive's root; false when it fails or does not exist.
    virtual bool disk_space(wchar_t letter, std::uint64_t& free, std::uint64_t& total);
    virtual std::int32_t system_metric(int index);
    // Bits per pixel and colour planes of the desktop's device context; false without one.
    virtual bool desktop_colour_format(int& bits_per_pixel, int& planes);
    // SHGetFolderPathA of special folder `folder` (a CSIDL number with its flags) for the user of
    // `token` (null: the current user), current path: false when the shell does not know it.
    virtual bool folder_path(int folder, HANDLE token, std::wstring& path);
    // Whether the file system that holds the file `path` keeps named streams beside a file's
    // data (FILE_NAMED_STREAMS of its volume); false when that cannot be told.
    virtual bool keeps_named_streams(const std::wstring& path);
    // Creates or replaces `path`, a file or a file's named stream ("file:stream"), with `bytes`;
    // false when it cannot be written.
    virtual bool write_file(const std::wstring& path, std::string_view bytes);
    // The program file of `process` by one query (QueryFullProcessImageNameA, which needs no
    // more than the limited query right), as the walk of its modules would name it; `path` is
    // set only when the answer is named.
    virtual program_query program_file(HANDLE process, std::wstring& path);
};

// The platform in use.
platform& current_platform();

// Puts `replacement` in place (null restores the real platform); returns the one replaced.
platform* replace_platform(platform* replacement) noexcept;

// Whether another platform than the real one is in place.
bool platform_replaced() noexcept;

} // namespace tarquel
