#pragma once
// What a console account's name and password must be, from the command line and the console
// alike.
#include <string>
#include <string_view>

namespace tarquel::site {

// The shortest and longest password taken, in bytes.
inline constexpr std::size_t shortest_password = 8;
inline constexpr std::size_t longest_password = 1024;

// Why `name` cannot name an account (one line), or "" when it can: 1 to 64 letters, digits and
// . _ -.
std::string account_name_refusal(std::string_view name);

// Why `password` cannot be one, or "" when it can.
std::string password_refusal(std::string_view password);

} // namespace tarquel::site
