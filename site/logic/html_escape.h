#pragma once
// The one escaping of text shown in the console's pages: every value that came from a report or
// a person goes through it, in element content and in attribute values alike.
#include <string>
#include <string_view>

namespace tarquel::site {

// `text` (UTF-8) safe in HTML content and in a quoted attribute: & < > " ' written as character
// references; control characters other than tab, CR and LF, and bytes that are not well-formed
// UTF-8, written as U+FFFD.
std::string html_escape(std::string_view text);

} // namespace tarquel::site
