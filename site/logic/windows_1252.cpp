/*
 * Converts text between Windows-1252 and UTF-8 by way of code points. Towards UTF-8 every byte has
 * a character, so nothing can fail. Towards 1252, next_code takes the text apart and byte_of looks
 * for a byte; a character without one goes to the caller's fallback, for which question_mark and
 * html_character_reference are two choices.
 */
#include "site/logic/windows_1252.h"

#include <array>
#include <cstdint>

namespace tarquel::site {

namespace {

// The characters of bytes 0x80 to 0x9F (five of them undefined, kept as the C1 controls of the
// same number); the rest of 1252 is Latin-1.
constexpr std::array<char16_t, 32> code_points_80_to_9f = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t code_of(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? code_points_80_to_9f[byte - 0x80] : byte;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The 1252 byte of `code`, or -1.
int byte_of(char32_t code) {
    // These two ranges have the same number in both. U+0080 to U+009F must go through the table:
    // U+0081 is found there, U+0080 is not and gives -1.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return static_cast<int>(code);
    for (std::size_t i = 0; i < code_points_80_to_9f.size(); ++i)
        if (code_points_80_to_9f[i] == code)
            return static_cast<int>(0x80 + i);
    return -1;
}

// The next code point of `utf8` from `i`, U+FFFD for a byte that begins no well-formed sequence.
char32_t next_code(std::string_view utf8, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // Not a lead byte, or a sequence cut off by the end. Here and below a failure moves on by one
    // byte only, so that a good character right behind a broken one is still read.
    if (length == 0 || i + length > utf8.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload bits: for E2 82 AC it is 0x0F, which gives 2, then
    // 0x82, then 0x20AC.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Two-byte forms need no test, as leads C0 and C1 are already refused. Surrogates are no
    // characters of their own in UTF-8.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return code;
}

} // namespace

std::string utf8_from_1252(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    std::size_t i = 0;
    while (i < ansi.size()) {
        // A run of ASCII is the same in UTF-8 and goes over whole.
        std::size_t run = i;
        while (run < ansi.size() && static_cast<unsigned char>(ansi[run]) < 0x80)
            ++run;
        out.append(ansi.data() + i, run - i);
        // The run ended at a byte of 0x80 or above, or at the end of the text. Such a byte is
        // converted singly: 0x80 becomes U+20AC, three bytes, so `out` may outgrow what was
        // reserved.
        if (run < ansi.size())
            append_utf8(out, code_of(static_cast<unsigned char>(ansi[run++])));
        i = run;
    }
    return out;
}

// `fallback` is called once for each code point without a byte, malformed input included, which
// arrives as U+FFFD. Its result is added as it is, so it should already be 1252 text.
std::string windows_1252_from_utf8(std::string_view utf8, std::string (*fallback)(char32_t code)) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t code = next_code(utf8, i);
        const int byte = byte_of(code);
        if (byte >= 0)
            out.push_back(static_cast<char>(byte));
        else
            out += fallback(code);
    }
    return out;
}

std::string question_mark(char32_t) { return "?"; }

// The number is decimal: U+4E2D becomes "&#20013;".
std::string html_character_reference(char32_t code) {
    return "&#" + std::to_string(static_cast<std::uint32_t>(code)) + ";";
}

} // namespace tarquel::site
