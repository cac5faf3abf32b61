/*
 * Checks how split_command_line parts a command line into the program and its arguments, which it
 * writes to two output strings, and returns the two joined.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// Quotes around the program go, and arguments start with exactly one blank: the two before /fast
// shrink to one, and /x right behind the quote gets one. Trailing blanks stay, unless nothing else
// follows the program. Without a closing quote the whole rest is the program.
TEST(SplitCommandLine, SplitsProgramAndArguments) {
    const struct {
        const wchar_t* line;
        const wchar_t* program;
        const wchar_t* arguments;
        const wchar_t* complete;
    } cases[] = {
        {L"\"C:\\Program Files\\Orders\\orders.exe\"  /fast  ",
         L"C:\\Program Files\\Orders\\orders.exe", L" /fast  ",
         L"C:\\Program Files\\Orders\\orders.exe /fast  "},
        {L"C:\\APPS\\ORDERS.EXE", L"C:\\APPS\\ORDERS.EXE", L"", L"C:\\APPS\\ORDERS.EXE"},
        {L"\"C:\\Apps\\orders.exe\"/x", L"C:\\Apps\\orders.exe", L" /x",
         L"C:\\Apps\\orders.exe /x"},
        {L"orders.exe   a b", L"orders.exe", L" a b", L"orders.exe a b"},
        {L"orders.exe ", L"orders.exe", L"", L"orders.exe"},
        {L"\"C:\\Apps\\orders.exe\"", L"C:\\Apps\\orders.exe", L"", L"C:\\Apps\\orders.exe"},
        {L"\"unclosed quote /x", L"unclosed quote /x", L"", L"unclosed quote /x"},
        {L"", L"", L"", L""},
        {L"\"C:\\\xE9t\xE9\\app.exe\" \xFC", L"C:\\\xE9t\xE9\\app.exe", L" \xFC",
         L"C:\\\xE9t\xE9\\app.exe \xFC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << testing::PrintToString(std::wstring(c.line)));
        // Filled beforehand, so that an output left unwritten shows, above all where empty is
        // expected.
        std::wstring program = L"old";
        std::wstring arguments = L"old";
        const std::wstring complete = split_command_line(c.line, program, arguments);
        EXPECT_EQ(c.program, program);
        EXPECT_EQ(c.arguments, arguments);
        EXPECT_EQ(c.complete, complete);
    }
}

TEST(SplitCommandLine, EndsAtFirstNul) {
    std::wstring program, arguments;
    // The length, 10 + 1 + 7 = 18, keeps the NUL and the text after it in the string.
    const std::wstring line(L"app.exe /a\0/hidden", 18);
    EXPECT_EQ(L"app.exe /a", split_command_line(line, program, arguments));
}

} // namespace
} // namespace tarquel
