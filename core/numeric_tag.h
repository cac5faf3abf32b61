#pragma once
// Reading a window's or control's tag as the number of a string-table entry.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarquel::text {

// The tag as a 16-bit identifier when it reads as a decimal number (blanks around it, a sign, a
// fraction and an exponent allowed; halves round to even); nothing when it is no number. Raises
// overflow for a number beyond 16 bits.
std::optional<std::int16_t> numeric_tag(std::wstring_view tag);

} // namespace tarquel::text
