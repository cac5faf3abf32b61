// The status patterns: a pattern, a zero byte, then the text held against it. Besides running
// clean, the greedy matcher must agree with a plain table of every (pattern, text) position pair.
#include "tests/fuzz/fuzz_input.h"
#include "transport/status_pattern.h"

namespace {

// The length of the element at the front of `pattern` (0 for a list without its "]"), and
// whether it matches `c`. Not called for "*".
std::size_t element(std::wstring_view pattern, wchar_t c, bool& matches) {
    if (pattern[0] == L'?') {
        matches = true;
        return 1;
    }
    if (pattern[0] == L'#') {
        matches = c >= L'0' && c <= L'9';
        return 1;
    }
    if (pattern[0] != L'[') {
        matches = c == pattern[0];
        return 1;
    }
    std::size_t close = 1;
    while (close < pattern.size() && pattern[close] != L']')
        ++close;
    if (close == pattern.size()) {
        matches = false;
        return 0;
    }
    std::size_t i = 1;
    const bool negated = i < close && pattern[i] == L'!';
    if (negated)
        ++i;
    bool in_list = false;
    while (i < close) {
        if (i + 2 < close && pattern[i + 1] == L'-') {
            in_list = in_list || (pattern[i] <= c && c <= pattern[i + 2]);
            i += 3;
        } else {
            in_list = in_list || pattern[i] == c;
            ++i;
        }
    }
    matches = in_list != negated;
    return close + 1;
}

// matches[p][t]: whether pattern from p matches the text from t, filled from the ends backwards.
bool table_matches(std::wstring_view text, std::wstring_view pattern) {
    const std::size_t columns = text.size() + 1;
    std::vector<char> matches((pattern.size() + 1) * columns, 0);
    auto at = [&](std::size_t p, std::size_t t) -> char& { return matches[p * columns + t]; };
    at(pattern.size(), text.size()) = 1;
    for (std::size_t p = pattern.size(); p-- > 0;) {
        for (std::size_t t = columns; t-- > 0;) {
            if (pattern[p] == L'*') {
                at(p, t) = at(p + 1, t) || (t < text.size() && at(p, t + 1));
            } else if (t < text.size()) {
                bool element_matches = false;
                const std::size_t length = element(pattern.substr(p), text[t], element_matches);
                at(p, t) = length != 0 && element_matches && at(p + length, t + 1);
            }
        }
    }
    return at(0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::fuzz;
    const auto input = parts(data, size, 2);
    const std::wstring pattern = utf16_text(input[0]);
    const std::wstring text = input.size() > 1 ? utf16_text(input[1]) : std::wstring();
    const bool matches = tarquel::status_matches(text, pattern);
    // The table costs pattern times text; beyond a million cells only the matcher itself runs.
    if ((pattern.size() + 1) * (text.size() + 1) <= 1'000'000)
        check(matches == table_matches(text, pattern), "the matcher agrees with the full table");
    return 0;
}
