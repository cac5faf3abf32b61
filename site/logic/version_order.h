#pragma once
// The order of a project's versions, as a regression needs it: "1.10" comes after "1.9".
#include <compare>
#include <string_view>

namespace tarquel::site {

// Compares two versions part by part (parts apart by "."): parts of digits as numbers (leading
// zeros aside, of any length), a missing part as 0 ("1.2" is "1.2.0"), a part of digits before
// one of other text, two parts of other text in byte order. Spaces around a version are not
// part of it; an empty version comes before every other.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

} // namespace tarquel::site
