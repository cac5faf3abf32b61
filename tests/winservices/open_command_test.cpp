/*
 * Tests how a registered command string and an address become a program and a full command line.
 * The first test runs a table of command strings against one address. The second holds the command
 * fixed to try unfit addresses, then varies the command's length around the limit.
 */
#include "winservices/open_command.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

TEST(OpenCommand, TheAddressStandsOnlyWhereThePlaceholderIs) {
    // The %25 sequences must come out unchanged, which shows that the inserted address is not
    // itself searched for placeholders.
    const std::wstring address = L"https://fix.example/42?a=%25x%25&b=1";
    const struct {
        const wchar_t* registered;
        const wchar_t* program;   // empty: none
        const wchar_t* arguments; // after the quoted program
    } cases[] = {
        {L"\"C:\\Program Files\\Browser\\browser.exe\" \"%1\"",
         L"C:\\Program Files\\Browser\\browser.exe", L" \"https://fix.example/42?a=%25x%25&b=1\""},
        {L"\"C:\\b.exe\" --single-argument %1", L"C:\\b.exe",
         L" --single-argument https://fix.example/42?a=%25x%25&b=1"},
        {L"  \"C:\\b.exe\" -osint -url \"%L\"", L"C:\\b.exe",
         L" -osint -url \"https://fix.example/42?a=%25x%25&b=1\""},
        {L"C:\\b.exe %l", L"C:\\b.exe", L" https://fix.example/42?a=%25x%25&b=1"},
        {L"winebrowser.exe -nohome", L"winebrowser.exe",
         L" -nohome \"https://fix.example/42?a=%25x%25&b=1\""},
        {L"\"C:\\b.exe\"", L"C:\\b.exe", L" \"https://fix.example/42?a=%25x%25&b=1\""},
        {L"\"C:\\b.exe\" %1 %* %2 %I 100%% %", L"C:\\b.exe",
         L" https://fix.example/42?a=%25x%25&b=1    100% %"},
        {L"", L"", L""},
        {L"   ", L"", L""},
        {L"\"\" %1", L"", L""},
        {L"\"C:\\b.exe %1", L"", L""},
        {L"%ProgramFiles%\\b.exe %1", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.registered)));
        const std::optional<open_command> command = open_command_for(c.registered, address);
        if (!*c.program) {
            EXPECT_FALSE(command);
            continue;
        }
        ASSERT_TRUE(command);
        EXPECT_EQ(c.program, command->program);
        EXPECT_EQ(L"\"" + std::wstring(c.program) + L"\"" + c.arguments, command->command_line);
    }
}

TEST(OpenCommand, AnAddressThatWouldBeMoreThanOneArgumentIsRefused) {
    for (const wchar_t* address :
         {L"", L"http://x/a b", L"http://x/\"C:\\evil.exe", L"http://x/\t", L"http://x/\x7F"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(address)));
        EXPECT_FALSE(open_command_for(L"\"C:\\b.exe\" \"%1\"", address));
    }
    // The registered text is what meets the limit: "b %1 " has 5 characters, so limit - 5 more
    // reach it exactly and pass, while "b %1 a" goes one beyond.
    const std::wstring longest(open_command_limit - 5, L'a');
    EXPECT_TRUE(open_command_for(L"b %1 " + longest, L"http://x/"));
    EXPECT_FALSE(open_command_for(L"b %1 a" + longest, L"http://x/")) << "beyond the limit";
}

} // namespace
} // namespace tarquel
