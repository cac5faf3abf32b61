/*
 * Looks up the program file of a running process by its id, on the real platform and on one made
 * to answer as Windows 95, and expects empty text for an unknown id.
 */
#include "winservices/process_info.h"

#include "tests/support/files.h"
#include "tests/support/fixed_platform.h"

#include <gtest/gtest.h>

#include <cwctype>

namespace tarquel {
namespace {

// Both sides of a comparison go through this, because the spelling of a Windows path may differ in
// case.
std::wstring lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

TEST(ProcessInfo, ProgramFileOfTheCurrentProcess) {
    ProcessInfo info;
    EXPECT_EQ(lower(test::this_program_path()),
              lower(info.ExePathFromProcID(::GetCurrentProcessId())));
    EXPECT_EQ(L"inprocess_tests.exe", lower(info.ExeNameFromProcID(::GetCurrentProcessId())));
    EXPECT_EQ(L"", info.ExePathFromProcID(0xFFFFFFF0u));
    EXPECT_EQ(L"", info.ExeNameFromProcID(0xFFFFFFF0u));
}

TEST(ProcessInfo, Windows95FamilyFindsItThroughTheSnapshot) {
    test::fixed_platform windows_95;
    windows_95.answer = {4, 0, 950, 1};
    // Put in force before ProcessInfo is made, and lifted when the test's scope ends.
    const test::scoped_platform fixed(windows_95);
    ProcessInfo info;
    const std::wstring path = lower(info.ExePathFromProcID(::GetCurrentProcessId()));
    // The expected name has 19 characters. With a shorter path the subtraction below would wrap
    // round, so the test stops here.
    ASSERT_GE(path.size(), 19u);
    EXPECT_EQ(L"inprocess_tests.exe", path.substr(path.size() - 19));
    EXPECT_EQ(L"inprocess_tests.exe", lower(info.ExeNameFromProcID(::GetCurrentProcessId())));
    EXPECT_EQ(L"", info.ExePathFromProcID(0xFFFFFFF0u));
}

} // namespace
} // namespace tarquel
