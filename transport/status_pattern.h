#pragma once
// The wildcard patterns that a fetch's status code is held against: "*" any run of characters,
// "?" any one character, "#" any one digit, "[...]" one character of a list (ranges such as
// "a-f" allowed), "[!...]" one character not in it; everything else matches only itself.
#include <string_view>

namespace tarquel {

// Whether the whole of `text` matches `pattern`. An empty pattern matches only an empty text; a
// list whose "]" is missing matches nothing.
bool status_matches(std::wstring_view text, std::wstring_view pattern) noexcept;

} // namespace tarquel
