/*
 * Turns exception codes and addresses into the texts and numbers that describe a fault. Names come
 * from a fixed table searched in order, and a code outside it is spelled out through hex8, which
 * hex_address also builds on. Nothing here keeps state between calls.
 */
#include "core/exception_name.h"

namespace tarquel {

std::wstring wdltExceptionName(std::uint32_t Code) {
    static const struct {
        std::uint32_t code;
        const wchar_t* name;
    } names[] = {
        {0x80000001u, L"Guard Page Violation"},
        {0x80000002u, L"Data Type Misalignment"},
        {0x80000003u, L"Breakpoint"},
        {0x80000004u, L"Single Step"},
        {0xC0000005u, L"Access Violation"},
        {0xC0000006u, L"In Page Error"},
        {0xC0000008u, L"Invalid Handle"},
        {0xC000001Du, L"Illegal Instruction"},
        {0xC0000025u, L"Non Continuable Exception"},
        {0xC0000026u, L"Invalid Disposition"},
        {0xC000008Cu, L"Array Bounds Exceeded"},
        {0xC000008Du, L"Float Denormal Operand"},
        {0xC000008Eu, L"Divide By Zero"},
        {0xC000008Fu, L"Floating Point Inexact Result"},
        {0xC0000090u, L"Invalid Operation"},
        {0xC0000091u, L"Float Overflow"},
        {0xC0000092u, L"Float Stack Check"},
        {0xC0000093u, L"Float Underflow"},
        {0xC0000094u, L"Integer Divide By Zero"},
        {0xC0000095u, L"Integer Overflow"},
        {0xC0000096u, L"Privileged Instruction"},
        {0xC00000FDu, L"Stack Overflow"},
        {0xC000013Au, L"Control-C Exit"},
    };
    for (const auto& entry : names) {
        if (entry.code == Code)
            return entry.name;
    }
    // The code stays readable when the table lacks it: 0xC0000420 gives "Unknown (&HC0000420)".
    return L"Unknown (&H" + hex8(Code) + L")";
}

std::int32_t exception_error_number(std::uint32_t code) noexcept {
    // The mask bounds the result to 10000 through 12287, and codes that differ only in dropped
    // bits share a number. 0xC0000005 gives 10005; 0xC0000094 keeps 0x84 and gives 10132.
    return 10000 + static_cast<std::int32_t>(code & 0x8EFu);
}

std::wstring hex8(std::uint32_t value) {
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text(8, L'0');
    // Fills from the last digit backwards, four bits a turn, so 0x1A2B becomes "00001A2B".
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return text;
}

std::wstring hex_address(std::uintptr_t value) {
    std::wstring text;
    // Widening to 64 bits first keeps the shift by 32 valid on a 32-bit build, where this
    // discarded branch is still compiled.
    if constexpr (sizeof(std::uintptr_t) > 4)
        text = hex8(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
    return L"&H" + text + hex8(static_cast<std::uint32_t>(value));
}

} // namespace tarquel
