/*
 * Checks which top-level exception filter the process has after installing and removing the
 * library's own, and how a timeout setting becomes a wait in milliseconds. The filter is
 * process-wide state, so the fixture puts a known one in place before each test and restores the
 * original afterwards. The tests then compare filter addresses to see whose is installed.
 */
#include "core/exception_filter.h"

#include "tests/support/exception_filters.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

std::unique_ptr<error_dialog> no_dialog(ErrorRecord&, const std::shared_ptr<diagnosis_session>&) {
    return nullptr;
}

LONG WINAPI earlier_filter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }
LONG WINAPI later_filter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

using test::installed_filter;

class ExceptionFilter : public testing::Test {
  protected:
    void SetUp() override { original_ = ::SetUnhandledExceptionFilter(earlier_filter); }
    void TearDown() override {
        // Ours comes out first: with the original already back on top, removal would refuse, as it
        // does under a later filter, and the installation would leak into the next test.
        remove_exception_filter(false);
        ::SetUnhandledExceptionFilter(original_);
    }

  private:
    LPTOP_LEVEL_EXCEPTION_FILTER original_ = nullptr;
};

TEST_F(ExceptionFilter, InstallingTwiceInstallsOnceAndRemovingRestoresTheEarlierFilter) {
    wdltInstallExceptionFilter(no_dialog, nullptr);
    wdltInstallExceptionFilter(no_dialog, nullptr);
    EXPECT_EQ(&wdltExceptionFilter, installed_filter());
    EXPECT_TRUE(remove_exception_filter(false));
    // Had the second call installed again, the filter put back would be our own.
    EXPECT_EQ(&earlier_filter, installed_filter());
    // Removing with nothing installed counts as success and leaves the current filter alone.
    EXPECT_TRUE(remove_exception_filter(false)) << "nothing left to remove";
    EXPECT_EQ(&earlier_filter, installed_filter());

    // A removal does not bar a new installation; TearDown takes this one out.
    wdltInstallExceptionFilter(no_dialog, nullptr);
    EXPECT_EQ(&wdltExceptionFilter, installed_filter());
}

// A filter installed over ours may call ours as the one before it: ours is not taken out from
// under it, until ours is the installed one again.
TEST_F(ExceptionFilter, AFilterInstalledLaterIsLeftAloneAndKeepsOurs) {
    wdltInstallExceptionFilter(no_dialog, nullptr);
    const LPTOP_LEVEL_EXCEPTION_FILTER ours = ::SetUnhandledExceptionFilter(later_filter);
    EXPECT_EQ(&wdltExceptionFilter, ours);
    EXPECT_FALSE(remove_exception_filter(false));
    EXPECT_EQ(&later_filter, installed_filter());
    // A refusal changes nothing, so a repeated call gets the same answer.
    EXPECT_FALSE(remove_exception_filter(false)) << "asked again";
    EXPECT_EQ(&later_filter, installed_filter());

    ::SetUnhandledExceptionFilter(ours);
    EXPECT_TRUE(remove_exception_filter(false));
    EXPECT_EQ(&earlier_filter, installed_filter());
}

TEST(FaultReportTimeout, WholeSecondsInRangeElseTheDefault) {
    // Settings are in seconds, waits in milliseconds: "3600" gives 3600 * 1000 = 3600000, while
    // "3601" is out of range and falls back to the default instead of being clamped to 3600.
    const DWORD fallback = fault_report_timeout_default * 1000;
    const struct {
        const wchar_t* setting;
        DWORD wait;
    } rows[] = {
        {L"3", 3000},
        {L" 10 ", 10000},
        {L"3600", 3600000},
        {L"0007", 7000},
        {L"", fallback},
        {L"0", fallback},
        {L"3601", fallback},
        {L"-5", fallback},
        {L"2.5", fallback},
        {L"five", fallback},
        {L"99999999999999999999", fallback},
        {L"1\x0662", fallback}, // an Arabic-Indic digit is no digit here
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "\"" << row.setting << "\"");
        EXPECT_EQ(row.wait, fault_report_wait(row.setting));
    }
}

TEST_F(ExceptionFilter, NoRecordIsNotReported) {
    wdltInstallExceptionFilter(no_dialog, nullptr);
    // Zeroed, so its ExceptionRecord is null: pointers without a record are passed on just like no
    // pointers.
    EXCEPTION_POINTERS empty{};
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, wdltExceptionFilter(&empty));
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, wdltExceptionFilter(nullptr));
}

} // namespace
} // namespace tarquel
