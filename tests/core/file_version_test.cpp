// The version resources of files: the summary, the company and the other version strings.
#include "core/file_version.h"

#include "core/system_info.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// FileInfo takes its path as a variable that it may rewrite, which is why each call here passes a
// named string.
TEST(FileInfo, ReadsTheVersionBlockAndNamesTheSystemFolderFile) {
    std::wstring module = test::beside_this_program(L"versioned_module.dll");
    const std::wstring given = module;
    EXPECT_EQ(
        L"Ver 40000.2.3.4, Status Debug PreRel Patched Private Info Special , target NT-Win32",
        FileInfo(module, L"."));
    // A path that already names its folder must come back unchanged; the bare name below is
    // instead replaced by the full system folder path.
    EXPECT_EQ(given, module);

    std::wstring bare = L"kernel32.dll";
    // A backward search from position 0 can match only at the start, so this checks the prefix
    // whatever version the system's own file has.
    EXPECT_EQ(0u, FileInfo(bare, L".").rfind(L"Ver ", 0));
    EXPECT_EQ(GetSystemFolder() + L"kernel32.dll", bare);

    std::wstring unversioned = test::beside_this_program(L"fake_platform_module.dll");
    EXPECT_EQ(L"", FileInfo(unversioned, L"."));
    EXPECT_EQ(L"", GetCompanyName(unversioned));
    // The spaces at both ends belong to the expectation, so trimming the company name would fail
    // here.
    EXPECT_EQ(L"  tarquel. Test Modules Ltd ", GetCompanyName(module));
    EXPECT_EQ(L"Versioned Module", GetVersionString(module, L"ProductName"));
    EXPECT_EQ(L"", GetVersionString(module, L"NoSuchString"));
    EXPECT_EQ(L"", GetVersionString(L"C:\\no\\such\\file.dll", L"CompanyName"));
}

} // namespace
} // namespace tarquel
