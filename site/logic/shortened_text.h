#pragma once
// Values as lists show them: a bounded number of characters of a text that may be megabytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarquel::site {

// The first `characters` characters of `text` (UTF-8), followed by "…" when there were more. A
// cut never splits a character; a byte that continues no character (not UTF-8) begins one, so
// that a character is four bytes at most.
std::string shortened(std::string_view text, std::size_t characters);

} // namespace tarquel::site
