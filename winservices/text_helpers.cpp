/*
 * Cuts delimited text into pieces, fills numbered placeholders, and joins or splits name:value
 * items, along with small trimming, case and path helpers. The delimiter and placeholder functions
 * share one search that reports 1-based positions and raises overflow beyond 32767. They shorten
 * their view of the text as they go, so that limit applies to the distance from the current start,
 * not from the beginning of the original text.
 */
#include "winservices/text_helpers.h"

#include "winservices/runtime_error.h"

#include <algorithm>
#include <cwctype>
#include <limits>

namespace tarquel::text {

namespace {

constexpr std::size_t max_position = std::numeric_limits<std::int16_t>::max();

// 1-based position of `what` in `text` as a 16-bit search reports it: 0 when absent.
std::size_t find_position(std::wstring_view text, std::wstring_view what, std::size_t from = 0) {
    const std::size_t at = text.find(what, from);
    if (at == std::wstring_view::npos)
        return 0;
    // Position 32767 is the last one reported; a match further on raises instead of passing for
    // absent.
    if (at + 1 > max_position)
        raise_overflow();
    return at + 1;
}

} // namespace

// For "a,b,c" and index 2, the comma at position 2 removes two characters and the next comma ends
// "b". An index below 1 acts as 1; an empty delimiter makes the whole text piece 1.
std::wstring field(std::wstring_view text, std::wstring_view delimiter, std::int16_t index) {
    for (int i = 1; i < index; ++i) {
        const std::size_t at = find_position(text, delimiter);
        if (at == 0 || delimiter.empty())
            return {};
        text.remove_prefix(at - 1 + delimiter.size());
    }
    const std::size_t end = delimiter.empty() ? 0 : find_position(text, delimiter);
    return std::wstring(end == 0 ? text : text.substr(0, end - 1));
}

void split(std::wstring_view text, std::wstring_view delimiter, std::vector<std::wstring>& pieces) {
    // One pass with the same outcome as asking field for piece 1, 2, ... until one is empty.
    std::size_t count = 0;
    const std::size_t length = text.size();
    for (std::size_t i = 1; i <= length; ++i) {
        if (i > max_position)
            raise_overflow();
        const std::size_t end = delimiter.empty() ? 0 : find_position(text, delimiter);
        const std::wstring_view piece = end == 0 ? text : text.substr(0, end - 1);
        // The first empty piece ends the split, so "a,,b" gives only "a".
        if (piece.empty())
            break;
        // Cleared only once a piece exists: empty text or a leading delimiter leaves the caller's
        // old contents in place.
        if (count == 0)
            pieces.clear();
        pieces.emplace_back(piece);
        ++count;
        if (end == 0) {
            text = {};
        } else {
            text.remove_prefix(end - 1 + delimiter.size());
        }
    }
}

std::wstring parse_for_parameters(std::wstring_view text, const std::vector<std::wstring>& values) {
    std::wstring result;
    for (;;) {
        const std::size_t first = find_position(text, L"%");
        // The 1-based position of the first sign is also the 0-based index just after it, so the
        // search starts past it.
        const std::size_t second = first == 0 ? 0 : find_position(text, L"%", first);
        if (first == 0 || second == 0) {
            result.append(text);
            return result;
        }
        const std::wstring_view inside = text.substr(first, second - first - 1);
        std::size_t digits = 0;
        while (digits < inside.size() && inside[digits] >= L'0' && inside[digits] <= L'9')
            ++digits;
        std::size_t number = 0;
        // Stopping once the number exceeds the count keeps a long digit run from overflowing.
        for (std::size_t i = 0; i < digits && number <= values.size(); ++i)
            number = number * 10 + static_cast<std::size_t>(inside[i] - L'0');

        result.append(text.substr(0, first - 1));
        // With "a%1%b", value 1 replaces "%1%". Without a leading number of at least 1 the stretch
        // stays, signs included; a number beyond the values drops it.
        if (number < 1)
            result.append(text.substr(first - 1, second - first + 1));
        else if (number <= values.size())
            result.append(values[number - 1]);
        text.remove_prefix(second);
    }
}

std::wstring form_item(std::wstring_view name, std::wstring_view value) {
    std::wstring item;
    item.reserve(name.size() + 1 + value.size());
    return item.append(name).append(1, L':').append(value);
}

std::wstring tag_class(std::wstring_view item) {
    const std::size_t colon = item.find(L':');
    return colon == std::wstring_view::npos ? std::wstring(L"Unknown")
                                            : std::wstring(item.substr(0, colon));
}

// Cuts at the first colon, so a value may contain colons but a name may not.
std::wstring tag_field(std::wstring_view item) {
    const std::size_t colon = item.find(L':');
    return std::wstring(colon == std::wstring_view::npos ? item : item.substr(colon + 1));
}

std::wstring_view trim_blanks(std::wstring_view text) noexcept {
    const std::size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

std::wstring lower_case(std::wstring_view text) {
    std::wstring result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return result;
}

bool is_exactly_true(std::wstring_view text) noexcept { return text == L"True"; }

bool is_one_or_true(std::wstring_view text) noexcept {
    constexpr std::wstring_view word = L"true";
    // The four-iterator comparison also requires equal lengths.
    return text == L"1" || std::equal(text.begin(), text.end(), word.begin(), word.end(),
                                      [](wchar_t c, wchar_t lower) {
                                          return static_cast<wchar_t>(std::towlower(c)) == lower;
                                      });
}

std::wstring with_trailing_backslash(std::wstring folder) {
    if (folder.empty() || folder.back() != L'\\')
        folder.push_back(L'\\');
    return folder;
}

} // namespace tarquel::text
