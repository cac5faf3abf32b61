#pragma once
// A report's markup as a person reads it: the report (a sequence of elements, no root of its own)
// read with a real XML parser (expat) into a tree, within bounds of size, depth and elements. A
// report that is no well-formed markup (its values are not escaped by the library, so a "<" or
// "&" in one makes it so) is not read: the reason says where it failed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarquel::site {

struct report_element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text; // the character data directly inside, its surrounding blanks taken off
    std::vector<report_element> children;
};

inline constexpr std::size_t longest_read_report = 4 * 1024 * 1024;
inline constexpr std::size_t deepest_report = 64;
inline constexpr std::size_t most_report_elements = 100000;

struct read_report {
    std::vector<report_element> elements; // the report's top-level elements
    std::string problem;                  // why it was not read; "" when it was
};

// Reads `markup` (UTF-8). A document type declaration is no markup of a report: nothing is
// declared or expanded.
read_report read_report_markup(std::string_view markup);

} // namespace tarquel::site
