#pragma once
// Values written into an export: a JSON string and a CSV field.
#include <string>
#include <string_view>

namespace tarquel::site {

// `text` as a JSON string, quotes included: control characters, quotes, backslashes and "<", ">"
// and "&" written as escapes (so that no part of it reads as markup), and a byte that begins no
// UTF-8 character as U+FFFD.
std::string json_string(std::string_view text);

// `text` as one CSV field (RFC 4180): always quoted, its quotes doubled. A field that begins as
// a spreadsheet formula would ("=", "+", "-", "@", a tab or a carriage return) begins with "'",
// so that opening the export runs nothing.
std::string csv_field(std::string_view text);

} // namespace tarquel::site
