/*
 * Orders version texts by walking both from the left, one part at a time, until a pair of parts
 * differs. A version that runs out goes on with empty parts, which compare as 0.
 */
#include "site/logic/version_order.h"

#include <algorithm>

namespace tarquel::site {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool digits(std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::strong_ordering compare_parts(std::string_view a, std::string_view b) {
    const bool a_number = a.empty() || digits(a), b_number = b.empty() || digits(b);
    if (a_number != b_number)
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!a_number)
        return a.compare(b) <=> 0;
    // Numbers of any length: without their leading zeros, the longer is the greater.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    // A part of zeros only gives npos here; min turns that into its size, so "0" and "000" become
    // empty, equal to a missing part. "10" beats "9" by length.
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size())
        return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

} // namespace

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
    a = trimmed(a);
    b = trimmed(b);
    // false sorts before true, so the empty version is the lesser, and two empty ones are equal.
    if (a.empty() || b.empty())
        return !a.empty() <=> !b.empty();
    while (!a.empty() || !b.empty()) {
        const auto a_end = std::min(a.find('.'), a.size()), b_end = std::min(b.find('.'), b.size());
        if (const auto order = compare_parts(a.substr(0, a_end), b.substr(0, b_end)); order != 0)
            return order;
        // Steps over the dot too; min keeps the last part, which has none, from stepping past the
        // end.
        a.remove_prefix(std::min(a_end + 1, a.size()));
        b.remove_prefix(std::min(b_end + 1, b.size()));
    }
    return std::strong_ordering::equal;
}

} // namespace tarquel::site
