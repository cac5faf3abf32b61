#include "winservices/dates.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// The tests run with the locale of English (United States) (tests/support/wine-run.sh).
TEST(Dates, GeneralAndLongFormatsOfTheUsersLocale) {
    ASSERT_EQ(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT),
              ::GetUserDefaultLCID());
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
