#pragma once
// The library's ANSI text. It writes its form values in the system's ANSI code page, which on the
// Western European and American systems it runs on is Windows-1252; the site keeps text as UTF-8
// and turns it back into 1252 for the replies the library reads.
#include <string>
#include <string_view>

namespace tarquel::site {

// `ansi` read as Windows-1252, as UTF-8. Every byte is a character: the five codes 1252 leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same number, as
// Windows converts them.
std::string utf8_from_1252(std::string_view ansi);

// `utf8` in Windows-1252. A character 1252 cannot hold (and a byte that is not well-formed UTF-8,
// as U+FFFD) is written by `fallback`, which gets the code point.
std::string windows_1252_from_utf8(std::string_view utf8, std::string (*fallback)(char32_t code));

// Fallbacks: "?", or an HTML character reference ("&#8364;") for text that is HTML.
std::string question_mark(char32_t code);
std::string html_character_reference(char32_t code);

} // namespace tarquel::site
