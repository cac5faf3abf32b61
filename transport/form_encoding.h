#pragma once
// The URL-encoded form body of a request: names as given, values escaped, pairs joined by "&".
#include <string>
#include <string_view>
#include <vector>

namespace tarquel {

// `ansi` (text already in the system's ANSI code page) with every byte outside "A" to "z" and
// "=" written as "%" and two upper-case hexadecimal digits.
std::wstring encode_form_value(std::string_view ansi);

// `Source`, taken in the system's ANSI code page, escaped as encode_form_value does: the escaping
// of form values and of the parts of a "mailto:" link.
std::wstring EncodeString(std::wstring_view Source);

// The body for `items`, each a name, a colon and a value (an item without a colon is named
// "Unknown"); `encode` escapes one value.
std::wstring form_body(const std::vector<std::wstring>& items,
                       std::wstring (*encode)(std::wstring_view value));

} // namespace tarquel
