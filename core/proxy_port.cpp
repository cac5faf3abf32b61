/*
 * Reads a port number out of free text in two steps: leading_number copies the numeric characters
 * into a narrow string, and whole converts and rounds that string. The stored form skips blanks
 * between digits and ignores whatever follows the number. The typed form stops at an inner blank
 * and accepts the number only if nothing but blanks remains after it.
 */
#include "core/proxy_port.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tarquel {

namespace {

constexpr std::int32_t default_port = 80;

bool is_blank(wchar_t c) noexcept { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool is_digit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

// The number at the start of `text` in the C locale's form, and where it ends; blanks inside
// are skipped as a leading-number reading does.
std::string leading_number(std::wstring_view text, std::size_t& end, bool skip_inner_blanks) {
    std::string number;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && is_blank(text[i]))
            ++i;
    };
    auto inner_skip = [&] {
        if (skip_inner_blanks)
            skip();
    };
    skip();
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        number += static_cast<char>(text[i++]);
    inner_skip();
    bool digits = false;
    while (i < text.size() && is_digit(text[i])) {
        number += static_cast<char>(text[i++]);
        digits = true;
        inner_skip();
    }
    if (i < text.size() && text[i] == L'.') {
        number += '.';
        ++i;
        inner_skip();
        while (i < text.size() && is_digit(text[i])) {
            number += static_cast<char>(text[i++]);
            digits = true;
            inner_skip();
        }
    }
    // The exponent counts only when a digit follows; otherwise the end stays at the "e", so "1e"
    // is 1 when stored but 80 when typed.
    if (digits && i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        std::size_t at = i + 1;
        std::string exponent = "e";
        if (at < text.size() && (text[at] == L'-' || text[at] == L'+'))
            exponent += static_cast<char>(text[at++]);
        if (at < text.size() && is_digit(text[at])) {
            while (at < text.size() && is_digit(text[at]) && exponent.size() < 8)
                exponent += static_cast<char>(text[at++]);
            // Digits beyond the copied ones are passed over, so that the end lies behind the whole
            // exponent.
            while (at < text.size() && is_digit(text[at]))
                ++at;
            number += exponent;
            i = at;
        }
    }
    end = i;
    // A lone sign or point gives an empty string, which whole turns into the fallback.
    return digits ? number : std::string();
}

// The number rounded half to even as a 32-bit integer; `fallback` when out of range.
std::int32_t whole(const std::string& number, std::int32_t fallback) {
    if (number.empty())
        return fallback;
    const double value = std::nearbyint(std::strtod(number.c_str(), nullptr));
    // Checked before the cast, which is undefined for a double outside the range; "1e999" becomes
    // infinity and stops here.
    if (!(value >= std::numeric_limits<std::int32_t>::min() &&
          value <= std::numeric_limits<std::int32_t>::max()))
        return fallback;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::int32_t stored_proxy_port(std::wstring_view text) {
    std::size_t end = 0;
    const std::int32_t port = whole(leading_number(text, end, true), default_port);
    // Tested after rounding, so "0.4" gives 80 too.
    return port == 0 ? default_port : port;
}

std::int32_t typed_proxy_port(std::wstring_view text) {
    std::size_t end = 0;
    const std::string number = leading_number(text, end, false);
    while (end < text.size() && is_blank(text[end]))
        ++end;
    // For "81 2" the end stops at the "2", so the result is 80, while the stored form reads 812.
    return end == text.size() ? whole(number, default_port) : default_port;
}

} // namespace tarquel
