// The folders the reports and stored diagnoses go to, and the stored diagnoses' file names.
#include "core/report_folder.h"

#include "tests/support/files.h"
#include "tests/support/fixed_platform.h"
#include "winservices/impersonation.h"

#include <gtest/gtest.h>
#include <shlobj.h>

namespace tarquel {
namespace {

TEST(ReportFolder, AsksForTheCurrentUsersFolder) {
    struct recording : test::fixed_platform {
        int folder = 0;
        // Starts as a value the call should not pass, so the null expected below can only come
        // from the call itself.
        HANDLE token = INVALID_HANDLE_VALUE;
        // The path is given without a closing backslash; GetSpecialFolder is expected to add it.
        bool folder_path(int asked, HANDLE user, std::wstring& path) override {
            folder = asked;
            token = user;
            path = L"C:\\Users\\clerk\\AppData\\Roaming";
            return true;
        }
    } machine;
    const test::scoped_platform fixed(machine);
    EXPECT_EQ(L"C:\\Users\\clerk\\AppData\\Roaming\\", GetSpecialFolder(CSIDL_APPDATA));
    // The flag asks for the path without a check that the folder exists.
    EXPECT_EQ(CSIDL_APPDATA | CSIDL_FLAG_DONT_VERIFY, machine.folder);
    EXPECT_EQ(nullptr, machine.token) << "no token: the current user, not the default profile";
}

TEST(ReportFolder, SpecialFolderAndFolderPath) {
    const std::wstring appdata = GetSpecialFolder(CSIDL_APPDATA);
    ASSERT_FALSE(appdata.empty());
    EXPECT_EQ(L'\\', appdata.back());
    // A number that names no folder gives an empty string, without even the backslash.
    EXPECT_EQ(L"", GetSpecialFolder(0x7FFF));

    const std::wstring top = test::temp_path(L"tarquel_folder_test");
    // Neither the top folder nor the two below it need exist beforehand: one call makes all the
    // levels.
    CreateFolderPath(top + L"\\one\\two");
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((top + L"\\one\\two").c_str()));
    // The same path again, now existing and with a closing backslash, must pass quietly.
    CreateFolderPath(top + L"\\one\\two\\");
    ::RemoveDirectoryW((top + L"\\one\\two").c_str());
    ::RemoveDirectoryW((top + L"\\one").c_str());
    ::RemoveDirectoryW(top.c_str());
}

// The library's folder is the user's application-data folder's "Tarquel\", for the process's own
// user and for a thread that impersonates one (here the same user, through a token of the
// thread's own), whichever was asked first.
TEST(ReportFolder, LibraryFolderAsTheProcessAndWhileImpersonating) {
    // Taken before impersonation starts; it holds throughout because the token is for the same
    // user.
    const std::wstring expected = GetSpecialFolder(CSIDL_APPDATA) + L"Tarquel\\";
    EXPECT_FALSE(thread_impersonates());
    EXPECT_EQ(expected, library_data_folder());
    EXPECT_EQ(expected, library_data_folder()) << "kept for the process's own user";
    // Gives the thread a token of its own, so the next call can't count as the process's own user
    // although the account is the same.
    ASSERT_TRUE(::ImpersonateSelf(SecurityImpersonation));
    EXPECT_TRUE(thread_impersonates());
    EXPECT_EQ(expected, library_data_folder());
    // Asserted because a token left on the thread would carry over into the tests that follow.
    ASSERT_TRUE(::RevertToSelf());
    EXPECT_FALSE(thread_impersonates());
    // With the folder passed in, the name is built below it.
    EXPECT_EQ(expected + L"Error Reports\\" + L"x.html", GetReportFilename(L"x", expected));
}

TEST(ReportFolder, ReportFileNamesStayInTheReportFolder) {
    const std::wstring folder_end = L"\\Tarquel\\Error Reports\\";
    for (const wchar_t* id : {L"Orders_1_m_r_1_1", L"..\\..\\..\\evil_1_m_r_1_1", L"a/b:c_1_1"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(id)));
        const std::wstring path = GetReportFilename(id);
        // The last occurrence is taken, so whatever follows it is the file name alone. A backslash
        // that survived from the signature would show up in that name and fail the checks.
        const std::size_t folder = path.rfind(folder_end);
        ASSERT_NE(std::wstring::npos, folder);
        const std::wstring name = path.substr(folder + folder_end.size());
        EXPECT_EQ(std::wstring::npos, name.find_first_of(L"\\/:"));
        EXPECT_EQ(std::wstring::npos, name.find(L".."));
        EXPECT_EQ(L".html", name.substr(name.size() - 5));
    }
    // Cutting the six characters of "x.html" leaves the folder itself with its closing backslash.
    const DWORD attributes = ::GetFileAttributesW(
        GetReportFilename(L"x").substr(0, GetReportFilename(L"x").size() - 6).c_str());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes) << "the folder is created on the way";
}

} // namespace
} // namespace tarquel
