#include "core/stored_diagnosis.h"

#include "winservices/ansi.h"
#include "winservices/internet_zone.h"
#include "winservices/runtime_error.h"
#include "winservices/text_file.h"

#include <windows.h>

namespace tarquel {

std::optional<std::wstring> read_stored_diagnosis(const std::wstring& path) noexcept {
    try {
        // The file holds the reply and the CR LF written after it.
        text_file file(path, file_mode::read, std::uint64_t{diagnosis_reply_limit} + 2);
        std::wstring diagnosis, line;
        while (file.read_line(line))
            diagnosis.append(line).append(L"\r\n");
        return diagnosis;
    } catch (...) {
        // Whatever keeps the file from being read (it is missing, not a file, too long, locked,
        // or memory ran out) leaves the error without a stored diagnosis: the next complete
        // reply replaces it.
        return std::nullopt;
    }
}

void write_stored_diagnosis(const std::wstring& path, std::wstring_view body) {
    std::optional<text_file> file;
    try {
        file.emplace(path, file_mode::write);
    } catch (const runtime_error&) {
        // A folder in the file's place would keep every later reply out; only an empty one goes,
        // so that nothing anybody put there is lost. Looked at only when the file cannot be
        // made, which is rare.
        const std::string name = to_ansi(path);
        const DWORD attributes = ::GetFileAttributesA(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            !::RemoveDirectoryA(name.c_str()))
            throw;
        file.emplace(path, file_mode::write);
    }
    file->write_line(body);
    file.reset();
    mark_internet_zone(path);
}

} // namespace tarquel
