#pragma once
// What a processor or system exception is called, and the run-time error number it becomes.
#include <cstdint>
#include <string>

namespace tarquel {

// The description of exception `Code`; "Unknown (&H" + eight upper-case hexadecimal digits + ")"
// for a code without a name. Never fails.
std::wstring wdltExceptionName(std::uint32_t Code);

// 10000 plus the bits of `code` that the mask 0x8EF keeps.
std::int32_t exception_error_number(std::uint32_t code) noexcept;

// `value` as eight upper-case hexadecimal digits, leading zeros included.
std::wstring hex8(std::uint32_t value);

// An address as "&H" and eight hexadecimal digits, sixteen on a 64-bit build.
std::wstring hex_address(std::uintptr_t value);

} // namespace tarquel
