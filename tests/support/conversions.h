#pragma once
// The tests' text conversions: their texts are ASCII, or bytes to be compared one for one. No
// platform header, so that the platform-free tests use them too.
#include <string>
#include <string_view>

namespace tarquel::test {

// Each byte as the character of the same number (Latin-1), never sign-extended.
inline std::wstring wide(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (const unsigned char c : bytes)
        text += static_cast<wchar_t>(c);
    return text;
}

// Each character as its low byte: the ANSI form of an ASCII or Latin-1 text, as the library's
// ANSI calls write it in the test prefix's code page.
inline std::string ansi_of(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text)
        bytes += static_cast<char>(c);
    return bytes;
}

} // namespace tarquel::test
