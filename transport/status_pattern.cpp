#include "transport/status_pattern.h"

namespace tarquel {

namespace {

// Matches one pattern element other than "*" at the front of `pattern` against `c`; `length`
// receives the element's length, 0 when the element is malformed.
bool element_matches(std::wstring_view pattern, wchar_t c, std::size_t& length) noexcept {
    length = 1;
    switch (pattern.front()) {
    case L'?':
        return true;
    case L'#':
        return c >= L'0' && c <= L'9';
    case L'[': {
        const std::size_t close = pattern.find(L']', 1);
        if (close == std::wstring_view::npos) {
            length = 0;
            return false;
        }
        length = close + 1;
        std::wstring_view list = pattern.substr(1, close - 1);
        const bool negated = !list.empty() && list.front() == L'!';
        if (negated)
            list.remove_prefix(1);
        bool found = false;
        for (std::size_t i = 0; i < list.size() && !found; ++i) {
            if (i + 2 < list.size() && list[i + 1] == L'-') {
                found = c >= list[i] && c <= list[i + 2];
                i += 2;
            } else {
                found = c == list[i];
            }
        }
        return found != negated;
    }
    default:
        return c == pattern.front();
    }
}

} // namespace

bool status_matches(std::wstring_view text, std::wstring_view pattern) noexcept {
    // Greedy matching that returns to the latest "*" on a mismatch: linear in practice and never
    // exponential, because only the latest star needs to be retried.
    std::size_t t = 0, p = 0;
    std::size_t star_p = std::wstring_view::npos, star_t = 0;
    while (t < text.size()) {
        std::size_t length = 0;
        if (p < pattern.size() && pattern[p] == L'*') {
            star_p = ++p;
            star_t = t;
            continue;
        }
        if (p < pattern.size() && element_matches(pattern.substr(p), text[t], length)) {
            p += length;
            ++t;
            continue;
        }
        if (p < pattern.size() && length == 0)
            return false;
        if (star_p == std::wstring_view::npos)
            return false;
        p = star_p;
        t = ++star_t;
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

} // namespace tarquel
