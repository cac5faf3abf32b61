#pragma once
// The escaping of the subject and body of a "mailto:" link.
#include <string>
#include <string_view>

namespace tarquel {

namespace text {
// `ansi` (text in the ANSI code page) with every byte outside "A" to "z" and "=" written as "%"
// and two upper-case hexadecimal digits.
std::string encode_string(std::string_view ansi);

// `ansi` with every byte other than letters, digits and "@ . - _ +" written as "%" and two
// upper-case hexadecimal digits, so that a configured address cannot add fields to a link, end
// it, or break out of the quotes of the program that opens it.
std::string encode_mail_address(std::string_view ansi);
} // namespace text

// The escaping of `Source` taken in the system's ANSI code page.
std::wstring EncodeString(const std::wstring& Source);

} // namespace tarquel
