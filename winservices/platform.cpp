/*
 * Answers questions about Windows, its drives, folders and processes through the ANSI system
 * calls, and turns the text they return into wide strings. Callers reach these methods through
 * current_platform, which hands out the one real object unless replace_platform has put another in
 * its place. Answers that hold for the whole run go through read_once, while drive space, memory
 * and the like are asked for at every call. A failed call shows as false, an empty string or
 * program_query::walk, and the output arguments then keep the caller's values.
 */
#include "winservices/platform.h"

#include "winservices/ansi.h"
#include "winservices/dates.h"
#include "winservices/fact_cache.h"
#include "winservices/module_function.h"
#include "winservices/unique_handle.h"

#include <shlobj.h>
#include <winnetwk.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace tarquel {

namespace {

platform real_platform;
// Borrowed, not owned: a replacement must outlive its time in place. The pointer has no lock, so
// it is to be swapped while no other thread asks for the platform.
platform* replaced = nullptr;

// The directory calls return the characters written without the NUL, or the size they need when
// the buffer is too small. A length equal to the capacity or above it therefore means that the
// buffer holds no usable path.
std::wstring returned_text(const char* buffer, UINT length, UINT capacity) {
    return length == 0 || length >= capacity ? std::wstring() : from_ansi({buffer, length});
}

} // namespace

bool platform::version(os_version& version) {
    const std::optional<os_version> known =
        read_once(&constant_facts::platform_version, []() -> std::optional<os_version> {
            OSVERSIONINFOA info{};
            // GetVersionExA tells the layout of the record by this size and fails when it is not
            // set.
            info.dwOSVersionInfoSize = sizeof info;
            if (!::GetVersionExA(&info))
                return std::nullopt;
            return os_version{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
                              info.dwPlatformId};
        });
    if (!known)
        return false;
    version = *known;
    return true;
}

HMODULE platform::load_library(const char* name) { return ::LoadLibraryA(name); }

std::wstring platform::now_text() { return general_date(local_now()); }

bool platform::network_user(std::wstring& name) {
    char buffer[256];
    std::fill(std::begin(buffer), std::end(buffer), ' ');
    DWORD length = sizeof buffer;
    if (::WNetGetUserA(nullptr, buffer, &length) != NO_ERROR)
        return false;
    // The call reports no length on success, so the name ends at the first NUL, and the bound
    // keeps the search inside the buffer.
    name = from_ansi({buffer, ::strnlen(buffer, sizeof buffer)});
    return true;
}

std::wstring platform::windows_directory() {
    return read_once(&constant_facts::windows_directory, [] {
        char buffer[MAX_PATH] = {};
        return returned_text(buffer, ::GetWindowsDirectoryA(buffer, MAX_PATH), MAX_PATH);
    });
}

std::wstring platform::system_directory() {
    return read_once(&constant_facts::system_directory, [] {
        char buffer[MAX_PATH] = {};
        return returned_text(buffer, ::GetSystemDirectoryA(buffer, MAX_PATH), MAX_PATH);
    });
}

MEMORYSTATUS platform::memory_status() {
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    ::GlobalMemoryStatus(&status);
    return status;
}

std::wstring platform::logical_drive_strings() {
    char buffer[260] = {};
    const DWORD length = ::GetLogicalDriveStringsA(sizeof buffer, buffer);
    // The returned length leaves out the final NUL but counts the one after each root: drives A
    // and C give "A:\", NUL, "C:\", NUL, 8 characters. Cutting by length rather than at the first
    // NUL keeps the later drives. A length above the buffer's is the size needed.
    return length == 0 || length > sizeof buffer ? std::wstring() : from_ansi({buffer, length});
}

std::uint32_t platform::drive_type(wchar_t letter) {
    const std::string root = to_ansi(std::wstring(1, letter) + L":");
    return ::GetDriveTypeA(root.c_str());
}

bool platform::disk_space(wchar_t letter, std::uint64_t& free, std::uint64_t& total) {
    using space_function = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    // Early Windows 95 has no GetDiskFreeSpaceExA.
    const auto query = reinterpret_cast<space_function>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleA("kernel32"), "GetDiskFreeSpaceExA")));
    if (!query)
        return false;
    const std::string root = to_ansi(std::wstring(1, letter) + L":\\");
    ULARGE_INTEGER caller_free{}, drive_total{}, drive_free{};
    if (!query(root.c_str(), &caller_free, &drive_total, &drive_free))
        return false;
    // The free bytes of the whole drive; the caller's own share, which a disk quota can make
    // smaller, is asked for but not used.
    free = drive_free.QuadPart;
    total = drive_total.QuadPart;
    return true;
}

std::int32_t platform::system_metric(int index) { return ::GetSystemMetrics(index); }

bool platform::desktop_colour_format(int& bits_per_pixel, int& planes) {
    const HWND desktop = ::GetDesktopWindow();
    const unique_hdc dc(desktop, ::GetDC(desktop));
    if (!dc)
        return false;
    bits_per_pixel = ::GetDeviceCaps(dc.get(), BITSPIXEL);
    planes = ::GetDeviceCaps(dc.get(), PLANES);
    return true;
}

bool platform::folder_path(int folder, HANDLE token, std::wstring& path) {
    char buffer[MAX_PATH + 1] = {};
    // Only S_OK counts: S_FALSE, which the shell returns for a valid folder that does not exist,
    // is a failure here too.
    if (::SHGetFolderPathA(::GetDesktopWindow(), folder, token, SHGFP_TYPE_CURRENT, buffer) != S_OK)
        return false;
    path = from_ansi({buffer, ::strnlen(buffer, MAX_PATH)});
    return true;
}

bool platform::keeps_named_streams(const std::wstring& path) {
    const std::string file = to_ansi(path);
    char root[MAX_PATH + 1] = {};
    // The volume's root need not be the drive's: a volume may be mounted in a folder, with another
    // file system than the drive around it.
    if (!::GetVolumePathNameA(file.c_str(), root, MAX_PATH))
        return false;
    // The null arguments skip the label, serial number and file system name, since the flags alone
    // decide. A volume that does not answer counts as one without streams.
    return volume_keeps_named_streams(root, [&] {
        DWORD flags = 0;
        return ::GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
               (flags & FILE_NAMED_STREAMS) != 0;
    });
}

bool platform::write_file(const std::wstring& path, std::string_view bytes) {
    // Share mode 0 keeps others from opening the file while it is written. A failure after this
    // point leaves the file in place with whatever was written so far.
    const unique_file file(::CreateFileA(to_ansi(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
}

// Decides in order: a missing function or a failed question gives walk, a process whose modules
// this one cannot read gives not_listed, and after that the query itself names the file.
program_query platform::program_file(HANDLE process, std::wstring& path) {
    using query_function = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
    using wow64_function = BOOL(WINAPI*)(HANDLE, PBOOL);
    const HMODULE kernel = ::GetModuleHandleA("kernel32");
    const auto query = find_function<query_function>(kernel, "QueryFullProcessImageNameA");
    const auto wow64 = find_function<wow64_function>(kernel, "IsWow64Process");
    if (!query || !wow64)
        return program_query::walk;
    const bool this_on_wow64 = read_once(&constant_facts::on_wow64, [&] {
        BOOL on = FALSE;
        return wow64(::GetCurrentProcess(), &on) && on;
    });
    // A 32-bit process reads the module lists of 32-bit processes only.
    BOOL that_on_wow64 = FALSE;
    if (!wow64(process, &that_on_wow64))
        return program_query::walk;
    // On 64-bit Windows a 32-bit process runs on WOW64 and a 64-bit one does not, which is the
    // pair caught here. On 32-bit Windows both flags are false and the query goes on.
    if (this_on_wow64 && !that_on_wow64)
        return program_query::not_listed;
    char buffer[MAX_PATH] = {};
    // Goes in as the buffer's capacity and comes back as the number of characters without the NUL.
    // A path that does not fit makes the query fail, which ends in walk.
    DWORD length = MAX_PATH;
    if (!query(process, 0, buffer, &length) || length == 0 || length >= MAX_PATH)
        return program_query::walk;
    path = from_ansi({buffer, length});
    return program_query::named;
}

platform& current_platform() { return replaced ? *replaced : real_platform; }

platform* replace_platform(platform* replacement) noexcept {
    return std::exchange(replaced, replacement);
}

bool platform_replaced() noexcept { return replaced != nullptr; }

} // namespace tarquel
