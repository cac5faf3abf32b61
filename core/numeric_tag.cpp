/*
 * Reads a tag as a 16-bit whole number. Text that is not a number gives no value, while a number
 * out of range raises overflow. The spelling is checked before the conversion because wcstod alone
 * would also accept "inf", "0x1F" or the front of "12abc".
 */
#include "core/numeric_tag.h"

#include "winservices/runtime_error.h"
#include "winservices/text_helpers.h"

#include <cmath>
#include <cwchar>
#include <string>

namespace tarquel::text {

namespace {

bool is_digit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

// Whether `text` is exactly one decimal number: sign, digits with an optional point, exponent.
bool is_decimal_number(std::wstring_view text) noexcept {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-'))
        ++at;
    std::size_t digits = 0;
    while (at < text.size() && is_digit(text[at]))
        ++at, ++digits;
    if (at < text.size() && text[at] == L'.') {
        ++at;
        while (at < text.size() && is_digit(text[at]))
            ++at, ++digits;
    }
    // Digits on both sides of the point count together: "5." and ".5" pass, "." and "+" do not.
    if (digits == 0)
        return false;
    if (at < text.size() && (text[at] == L'e' || text[at] == L'E')) {
        ++at;
        if (at < text.size() && (text[at] == L'+' || text[at] == L'-'))
            ++at;
        std::size_t exponent = 0;
        while (at < text.size() && is_digit(text[at]))
            ++at, ++exponent;
        // An exponent needs a digit of its own: "1e3" passes, "1e" and "1e+" do not.
        if (exponent == 0)
            return false;
    }
    return at == text.size();
}

} // namespace

std::optional<std::int16_t> numeric_tag(std::wstring_view tag) {
    const std::wstring_view number = text::trim_blanks(tag);
    if (number.empty() || !is_decimal_number(number))
        return std::nullopt;
    const double value = std::wcstod(std::wstring(number).c_str(), nullptr);
    const double rounded = std::nearbyint(value); // the default rounding mode: half to even
    // The range is tested after rounding: "32767.4" gives 32767, but "32767.5" becomes 32768 and
    // raises. "1e999" converts to infinity and raises too, so the cast below only sees values that
    // fit.
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        raise_overflow();
    return static_cast<std::int16_t>(rounded);
}

} // namespace tarquel::text
