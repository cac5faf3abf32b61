#include "transport/body_file.h"

#include "winservices/ansi.h"
#include "winservices/runtime_error.h"
#include "winservices/text_file.h"

namespace tarquel {

body_file::body_file(const std::wstring& path) : path_(to_ansi(path)) {
    file_.reset(::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_)
        raise_file_error(::GetLastError());
}

body_file::~body_file() {
    if (keep_)
        return;
    file_.reset();
    ::DeleteFileA(path_.c_str());
}

void body_file::write(const char* bytes, std::uint32_t count) {
    DWORD written = 0;
    if (!::WriteFile(file_.get(), bytes, count, &written, nullptr))
        raise_file_error(::GetLastError());
    // A write that takes less than it was given has met the end of the disk's room.
    if (written != count)
        raise_file_error(ERROR_DISK_FULL);
}

void body_file::keep() {
    keep_ = true;
    file_.reset();
}

} // namespace tarquel
