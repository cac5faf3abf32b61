#pragma once
// Reading the form bodies and query strings that the library writes: pairs joined by "&", each a
// name, "=" and a value in which every byte outside "A" to "z" and "=" is written "%XX". The
// decoder is stricter than browsers are: it takes no "+" for a blank and no raw byte outside
// printable ASCII (a blank, a control, a byte above 0x7E). A printable character that the library
// would have escaped ("!", "+") stands for itself, as every decoder of forms reads it.
#include <string>
#include <string_view>
#include <vector>

namespace tarquel::site {

struct form_field {
    std::string name;
    std::string value; // the bytes as sent: ANSI text of the sender's code page

    bool operator==(const form_field&) const = default;
};

// The pairs of `body` in order. A value may hold "=" and "%XX" escapes in either case; a name is
// one or more printable ASCII characters other than "%", "&" and "=". Raises bad_input for a pair
// without "=", an empty name, an escape that is not two hexadecimal digits, or a raw byte other
// than printable ASCII. An empty body has no pairs.
std::vector<form_field> decode_form(std::string_view body);

} // namespace tarquel::site
