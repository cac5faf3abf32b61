#include "core/unsent_folder.h"

#include "core/report_folder.h"
#include "winservices/ansi.h"
#include "winservices/library_info.h"
#include "winservices/unique_handle.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarquel {

namespace {

// The path the system gives for an open file or folder; empty when it gives none.
std::wstring final_path(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.assign(length + 1, L'\0');
    }
    return {};
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

enum class own_file_result { opened, missing, unopenable, not_own };

// `name` in `folder`, opened with `access`, when it is a regular file of the folder itself: no
// folder, no link (a reparse point is opened as itself, and refused), and the file the system
// holds open is the folder's own entry of that name. Wine follows a Unix symbolic link whatever
// the flags, and then names the file the link points to: deleting through the link would delete
// that file, wherever it is.
own_file_result open_own_file(const std::wstring& folder, const std::wstring& name, DWORD access,
                              unique_file& file) {
    // A handle that renames or deletes shares no deleting: a second process that opened the same
    // file for its own claim would otherwise rename it under the first one's claim.
    const DWORD share =
        FILE_SHARE_READ | FILE_SHARE_WRITE | (access & DELETE ? 0 : FILE_SHARE_DELETE);
    file.reset(::CreateFileW((folder + name).c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? own_file_result::missing
                   : own_file_result::unopenable;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const unique_file opened_folder(
        ::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring folder_path = opened_folder ? final_path(opened_folder.get()) : std::wstring();
    if (!folder_path.empty() && folder_path.back() != L'\\')
        folder_path += L'\\';
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        folder_path.size() <= 1 || !same_path(final_path(file.get()), folder_path + name)) {
        file.reset();
        return own_file_result::not_own;
    }
    return own_file_result::opened;
}

// Deletes `name` from `folder` when it is a regular file of the folder itself, through the handle
// that was checked; anything else there (a link, to whatever it points) is left alone.
own_file_result delete_own_file(const std::wstring& folder, const std::wstring& name) {
    unique_file file;
    const own_file_result opened = open_own_file(folder, name, DELETE, file);
    if (opened != own_file_result::opened)
        return opened;
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                        sizeof disposition)
               ? own_file_result::opened
               : own_file_result::unopenable;
}

// Renames `from` to `to` in `folder` when `from` is a regular file of the folder itself, through
// the handle that was checked: Wine renames the file a link points to, which would move that
// file into the folder. False when it is not renamed.
bool rename_own_file(const std::wstring& folder, const std::wstring& from, const std::wstring& to) {
    unique_file file;
    if (open_own_file(folder, from, DELETE, file) != own_file_result::opened)
        return false;
    const std::wstring target = folder + to;
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    return ::SetFileInformationByHandle(file.get(), FileRenameInfo, rename,
                                        static_cast<DWORD>(buffer.size()));
}

void remove_file(const std::wstring& folder, const std::wstring& name, const char* why) noexcept {
    const char* outcome = "removed: ";
    switch (delete_own_file(folder, name)) {
    case own_file_result::opened:
    case own_file_result::missing:
        break;
    case own_file_result::unopenable:
        outcome = "could not be removed: ";
        break;
    case own_file_result::not_own:
        outcome = "left alone, not a file of the folder's own: ";
        break;
    }
    write_unsent_note(name, (std::string(outcome) + why).c_str());
}

enum class read_result { bytes, missing, unreadable, not_own };

// The whole of the folder's own file `name`, when it is no larger than a kept request's file can
// be.
read_result read_kept_file(const std::wstring& folder, const std::wstring& name,
                           std::string& bytes) {
    unique_file file;
    switch (open_own_file(folder, name, GENERIC_READ, file)) {
    case own_file_result::opened:
        break;
    case own_file_result::missing:
        return read_result::missing;
    case own_file_result::unopenable:
        return read_result::unreadable;
    case own_file_result::not_own:
        return read_result::not_own;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<ULONGLONG>(size.QuadPart) > largest_kept_file)
        return read_result::unreadable;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
         read != bytes.size()))
        return read_result::unreadable;
    return read_result::bytes;
}

bool write_whole(const std::wstring& path, const std::string& bytes) {
    // CREATE_NEW fails on an existing file instead of overwriting it, and the share mode of 0
    // keeps other processes from opening the file until it is complete.
    const unique_file file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    // Flushing puts the content on the disk before the caller gives the file its kept name. The
    // handle closes on return, which the rename needs, as the file is not shared.
    return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size() && ::FlushFileBuffers(file.get());
}

// Counts the names made in this process. With the process id it keeps two requests of the same
// time apart, also when threads keep them at once.
std::atomic<std::uint32_t> names_made{0};

} // namespace

void write_unsent_note(const std::wstring& name, const char* what) noexcept {
    try {
        ::OutputDebugStringA(
            (to_ansi(std::wstring(library_title) + L": unsent diagnosis request " + name + L" ") +
             what + "\r\n")
                .c_str());
    } catch (...) {
        // Out of memory: what it tells of has happened, only its line is missing.
    }
}

std::wstring unsent_folder() { return unsent_folder(library_data_folder()); }

std::wstring unsent_folder(const std::wstring& data_folder) {
    return data_folder + L"Unsent Reports\\";
}

std::uint64_t file_time_now() noexcept {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

bool keep_request(const unsent_request& request) noexcept {
    try {
        const std::wstring name =
            kept_file_name(request.kept_at, ::GetCurrentProcessId(), ++names_made);
        if (const char* why = why_not_kept(request)) {
            write_unsent_note(name, (std::string("not kept: ") + why).c_str());
            return false;
        }
        const std::wstring folder = unsent_folder();
        CreateFolderPath(folder);
        const std::wstring writing = folder + writing_file_name(name);
        if (!write_whole(writing, write_unsent_request(request)) ||
            !::MoveFileExW(writing.c_str(), (folder + name).c_str(), MOVEFILE_WRITE_THROUGH)) {
            delete_own_file(folder, writing_file_name(name));
            write_unsent_note(name, "not kept: the file could not be written");
            return false;
        }
        tidy_kept_requests(folder);
        return true;
    } catch (...) {
        // Out of memory: the request is lost as it was before requests were kept.
        return false;
    }
}

bool holds_files(const std::wstring& folder) noexcept {
    try {
        WIN32_FIND_DATAW found;
        const unique_find search(::FindFirstFileW((folder + L"*").c_str(), &found));
        if (!search)
            return false;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                return true;
        } while (::FindNextFileW(search.get(), &found));
        return false;
    } catch (...) {
        // Out of memory for the pattern: taken for files, which the tidying then looks at.
        return true;
    }
}

std::vector<kept_request_found> tidy_kept_requests(const std::wstring& folder) noexcept {
    try {
        const std::uint64_t now = file_time_now();
        const auto abandoned = [&](std::uint64_t since) {
            return since < now && now - since > abandoned_after;
        };
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        if (const unique_find search(::FindFirstFileW((folder + L"*").c_str(), &found)); search) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    names.emplace_back(found.cFileName);
            } while (::FindNextFileW(search.get(), &found));
        }
        std::vector<kept_request_entry> entries;
        std::vector<kept_request_found> details;
        for (const std::wstring& name : names) {
            const unsent_file_name file = classify_unsent_file(name);
            switch (file.kind) {
            case unsent_file_kind::foreign:
                remove_file(folder, name, "not a kept request");
                continue;
            case unsent_file_kind::writing:
                if (abandoned(file.since))
                    remove_file(folder, name, "left half-written");
                continue;
            case unsent_file_kind::claimed:
                // Another process is sending it, or ended while it did: then it is put back.
                if (!abandoned(file.since) || !rename_own_file(folder, name, file.kept_name))
                    continue;
                write_unsent_note(name, "put back: its sender ended");
                break;
            case unsent_file_kind::kept:
                break;
            }
            std::string bytes;
            const read_result read = read_kept_file(folder, file.kept_name, bytes);
            if (read == read_result::missing)
                continue; // claimed by another process meanwhile
            if (read == read_result::not_own) {
                // A link: neither read nor sent, and removing it could remove what it points to.
                write_unsent_note(file.kept_name, "left alone: not a file of the folder's own");
                continue;
            }
            std::optional<unsent_request> request;
            if (read == read_result::bytes)
                request = read_unsent_request(bytes);
            if (!request) {
                remove_file(folder, file.kept_name, "cannot be read or is not of the kept form");
                continue;
            }
            entries.push_back({file.kept_name, request->kept_at});
            details.push_back({file.kept_name, request->kept_at, std::move(request->address)});
        }
        kept_request_plan plan = plan_kept_requests(std::move(entries), now);
        for (const kept_request_plan::drop& drop : plan.dropped)
            remove_file(folder, drop.name, drop.why);
        std::vector<kept_request_found> kept;
        for (const kept_request_entry& entry : plan.kept)
            for (kept_request_found& detail : details)
                if (detail.name == entry.name)
                    kept.push_back(std::move(detail));
        return kept;
    } catch (...) {
        // Out of memory: nothing is sent this time, and the files stay for the next call.
        return {};
    }
}

std::optional<claimed_request> claimed_request::claim(const std::wstring& folder,
                                                      const std::wstring& kept_name) noexcept {
    try {
        const std::wstring claimed =
            claimed_file_name(kept_name, file_time_now(), ::GetCurrentProcessId());
        if (!rename_own_file(folder, kept_name, claimed))
            return std::nullopt;
        std::string bytes;
        std::optional<unsent_request> request;
        if (read_kept_file(folder, claimed, bytes) == read_result::bytes)
            request = read_unsent_request(bytes);
        if (!request) {
            remove_file(folder, claimed, "cannot be read or is not of the kept form");
            return std::nullopt;
        }
        return claimed_request(folder, kept_name, claimed, std::move(*request));
    } catch (...) {
        // Out of memory: a claim already made is put back by the next tidying once abandoned.
        return std::nullopt;
    }
}

claimed_request::claimed_request(std::wstring folder, std::wstring kept_name,
                                 std::wstring claimed_name, unsent_request request)
    : folder_(std::move(folder)), kept_name_(std::move(kept_name)),
      claimed_name_(std::move(claimed_name)), request_(std::move(request)) {}

claimed_request::claimed_request(claimed_request&& other) noexcept
    : folder_(std::move(other.folder_)), kept_name_(std::move(other.kept_name_)),
      claimed_name_(std::exchange(other.claimed_name_, std::wstring())),
      request_(std::move(other.request_)) {}

claimed_request::~claimed_request() {
    if (claimed_name_.empty())
        return;
    try {
        rename_own_file(folder_, claimed_name_, kept_name_);
    } catch (...) {
        // Out of memory: the claim stays until a later tidying finds it abandoned and puts it
        // back.
    }
}

void claimed_request::remove() noexcept {
    try {
        delete_own_file(folder_, claimed_name_);
        claimed_name_.clear();
    } catch (...) {
        // Out of memory: the claim is put back and sent again later; the site has it twice.
    }
}

} // namespace tarquel
