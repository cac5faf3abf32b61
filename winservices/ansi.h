#pragma once
// Conversion between the library's wide text and the system's ANSI code page, at the calls of the
// ANSI entry points. Embedded NUL characters are kept.
#include <string>
#include <string_view>

namespace tarquel {

std::string to_ansi(std::wstring_view text);
std::wstring from_ansi(std::string_view text);

} // namespace tarquel
