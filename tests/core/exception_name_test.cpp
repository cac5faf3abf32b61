/*
 * Checks, row by row, the name and the error number derived from a Windows exception code. Codes
 * without a name of their own become "Unknown" with all eight hexadecimal digits.
 */
#include "core/exception_name.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

TEST(ExceptionName, EveryNamedCodeAndItsNumber) {
    // Every number here equals 10000 plus the code masked with 0x8EF. For 0xC000001D the mask
    // turns 0x1D into 0x0D, which is 13, giving 10013; 0xFFFFFFFF leaves 0x8EF, which is 2287,
    // giving 12287. Different codes can therefore share a number: 0x80000001 and 0x00000001 both
    // give 10001, and only the name tells them apart.
    const struct {
        std::uint32_t code;
        const wchar_t* name;
        std::int32_t number;
    } cases[] = {
        {0x80000001u, L"Guard Page Violation", 10001},
        {0x80000002u, L"Data Type Misalignment", 10002},
        {0x80000003u, L"Breakpoint", 10003},
        {0x80000004u, L"Single Step", 10004},
        {0xC0000005u, L"Access Violation", 10005},
        {0xC0000006u, L"In Page Error", 10006},
        {0xC0000008u, L"Invalid Handle", 10008},
        {0xC000001Du, L"Illegal Instruction", 10013},
        {0xC0000025u, L"Non Continuable Exception", 10037},
        {0xC0000026u, L"Invalid Disposition", 10038},
        {0xC000008Cu, L"Array Bounds Exceeded", 10140},
        {0xC000008Du, L"Float Denormal Operand", 10141},
        {0xC000008Eu, L"Divide By Zero", 10142},
        {0xC000008Fu, L"Floating Point Inexact Result", 10143},
        {0xC0000090u, L"Invalid Operation", 10128},
        {0xC0000091u, L"Float Overflow", 10129},
        {0xC0000092u, L"Float Stack Check", 10130},
        {0xC0000093u, L"Float Underflow", 10131},
        {0xC0000094u, L"Integer Divide By Zero", 10132},
        {0xC0000095u, L"Integer Overflow", 10133},
        {0xC0000096u, L"Privileged Instruction", 10134},
        {0xC00000FDu, L"Stack Overflow", 10237},
        {0xC000013Au, L"Control-C Exit", 10042},
        {0xE06D7363u, L"Unknown (&HE06D7363)", 10099},
        {0x00000001u, L"Unknown (&H00000001)", 10001},
        {0x00000000u, L"Unknown (&H00000000)", 10000},
        {0xFFFFFFFFu, L"Unknown (&HFFFFFFFF)", 12287},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.name, wdltExceptionName(row.code));
        EXPECT_EQ(row.number, exception_error_number(row.code));
    }
}

} // namespace
} // namespace tarquel
