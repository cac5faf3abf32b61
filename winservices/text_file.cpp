#include "winservices/text_file.h"

#include "winservices/ansi.h"
#include "winservices/device_paths.h"
#include "winservices/runtime_error.h"

namespace tarquel {

namespace {

[[noreturn]] void raise_bad_file_name() {
    raise(error_number::bad_file_name, L"Bad file name or number");
}

// The full path the system makes of `name`: "." and ".." resolved, and a device's name
// (wherever the system's own rules find one) turned into its "\\.\" form. Empty when it
// cannot tell.
std::wstring full_path_of(const std::string& name) {
    std::string full(MAX_PATH, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            ::GetFullPathNameA(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return {};
        if (length < full.size()) {
            full.resize(length);
            return from_ansi(full);
        }
        full.resize(length);
    }
    return {};
}

} // namespace

void raise_file_error(DWORD system_error) {
    switch (system_error) {
    case ERROR_FILE_NOT_FOUND:
        raise(error_number::file_not_found, L"File not found");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        raise(error_number::path_not_found, L"Path not found");
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        raise(error_number::disk_full, L"Disk full");
    default:
        raise(error_number::file_access, L"Path/File access error");
    }
}

text_file::text_file(const std::wstring& path, file_mode mode, std::uint64_t largest) {
    const std::string name = to_ansi(path);
    // Judged as the system will read it: the ANSI text as it comes back (a character that the
    // code page writes as its nearest letter included), and the full path the system makes of
    // it. A device is never opened: a port or a pipe may act on being opened.
    if (name.find('\0') != std::string::npos || is_device_path(from_ansi(name)) ||
        is_device_path(full_path_of(name)))
        raise_bad_file_name();
    switch (mode) {
    case file_mode::read:
        file_.reset(::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        break;
    case file_mode::write:
        file_.reset(::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        break;
    case file_mode::append:
        file_.reset(::CreateFileA(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        break;
    }
    if (!file_)
        raise_file_error(::GetLastError());
    if (::GetFileType(file_.get()) != FILE_TYPE_DISK) {
        file_.reset();
        raise_bad_file_name();
    }
    if (mode == file_mode::read)
        read_all(largest);
}

void text_file::read_all(std::uint64_t largest) {
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!::GetFileInformationByHandle(file_.get(), &facts) ||
        (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        ((std::uint64_t{facts.nFileSizeHigh} << 32) | facts.nFileSizeLow) > largest)
        raise(error_number::file_access, L"Path/File access error");
    char chunk[4096];
    DWORD read = 0;
    do {
        if (!::ReadFile(file_.get(), chunk, sizeof chunk, &read, nullptr))
            raise(error_number::file_access, L"Path/File access error");
        buffer_.append(chunk, read);
        // A file that grows while it is read is held to the same bound.
        if (buffer_.size() > largest)
            raise(error_number::file_access, L"Path/File access error");
    } while (read != 0);
}

bool text_file::read_line(std::wstring& line) {
    if (position_ == buffer_.size())
        return false;
    const std::size_t end = buffer_.find_first_of("\r\n", position_);
    line = from_ansi(std::string_view(buffer_).substr(position_, end - position_));
    if (end == std::string::npos) {
        position_ = buffer_.size();
    } else {
        position_ = end + 1;
        if (buffer_[end] == '\r' && position_ < buffer_.size() && buffer_[position_] == '\n')
            ++position_;
    }
    return true;
}

void text_file::write_line(std::wstring_view text) {
    const std::string bytes = to_ansi(text) + "\r\n";
    DWORD written = 0;
    if (!::WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) ||
        written != bytes.size())
        raise(error_number::file_access, L"Path/File access error");
}

} // namespace tarquel
