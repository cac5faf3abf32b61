// The system folders as the report names them.
#include "core/system_info.h"

#include "tests/support/fixed_platform.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

TEST(SystemFolders, EndWithOneBackslash) {
    struct root_windows : test::fixed_platform {
        std::wstring windows_directory() override { return L"C:\\"; }
        std::wstring system_directory() override { return L""; }
    } machine;
    const test::scoped_platform fixed(machine);
    EXPECT_EQ(L"C:\\", GetWindowsFolder());
    EXPECT_EQ(L"\\", GetSystemFolder());
}

} // namespace
} // namespace tarquel
