#pragma once
// The stored diagnosis of an error signature: the site's whole reply, kept in the report folder
// so that the same error met again opens with it. Its size is bounded both ways: a reply beyond
// the limit is never taken in, and a file beyond it is never read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarquel {

// The largest diagnosis reply, in bytes, that the library takes in; a longer one counts as an
// incomplete reply and is not read beyond this.
inline constexpr std::uint32_t diagnosis_reply_limit = 4 * 1024 * 1024;

// The stored diagnosis at `path`, each line followed by CR LF. None when there is nothing
// usable: no file, a folder or a device in its place, a file longer than a reply and its line
// end may be, or one that cannot be read. Never raises.
std::optional<std::wstring> read_stored_diagnosis(const std::wstring& path) noexcept;

// Stores `body` and CR LF at `path` in the system's ANSI code page, replacing a file there or an
// empty folder in its place. A failure to write raises the file's run-time error.
void write_stored_diagnosis(const std::wstring& path, std::wstring_view body);

} // namespace tarquel
