#include "winservices/clipboard.h"
#include "winservices/dates.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tarquel {
namespace {

std::string clipboard_text() {
    std::string text;
    if (!::OpenClipboard(nullptr))
        return text;
    if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
        if (const char* bytes = static_cast<const char*>(::GlobalLock(data))) {
            text = bytes;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

TEST(Clipboard, ReplacesItsContentWithPlainText) {
    ASSERT_TRUE(put_clipboard_text(L"first"));
    ASSERT_TRUE(put_clipboard_text(L"<Error>\r\n  caf\xE9\r\n</Error>"));
    EXPECT_EQ("<Error>\r\n  caf\xE9\r\n</Error>", clipboard_text());
    ASSERT_TRUE(put_clipboard_text(L""));
    EXPECT_EQ("", clipboard_text());
}

TEST(Dates, GeneralAndLongFormatsOfTheUsersLocale) {
    if (::GetUserDefaultLCID() !=
        MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT))
        GTEST_SKIP() << "expected texts are those of English (United States)";
    SYSTEMTIME when{};
    when.wYear = 2026;
    when.wMonth = 12;
    when.wDay = 22;
    when.wDayOfWeek = 2;
    when.wHour = 15;
    when.wMinute = 4;
    when.wSecond = 5;
    EXPECT_EQ(L"12/22/2026 3:04:05 PM", general_date(when));
    EXPECT_EQ(L"Tuesday, December 22, 2026", long_date(when));
}

} // namespace
} // namespace tarquel
