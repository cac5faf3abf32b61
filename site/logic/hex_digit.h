#pragma once
// The value of one hexadecimal digit of an escape ("%XX"), as both form readers take them.

namespace tarquel::site {

// 0 to 15 for "0" to "9", "A" to "F" and "a" to "f"; -1 for any other byte.
constexpr int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace tarquel::site
