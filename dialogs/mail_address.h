#pragma once
// The escaping of the address of a "mailto:" link.
#include <string>
#include <string_view>

namespace tarquel::text {

// `ansi` with every byte other than letters, digits and "@ . - _ +" written as "%" and two
// upper-case hexadecimal digits, so that a configured address cannot add fields to a link, end
// it, or break out of the quotes of the program that opens it.
std::string encode_mail_address(std::string_view ansi);

} // namespace tarquel::text
