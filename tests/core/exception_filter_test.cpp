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
    EXPECT_TRUE(remove_exception_filter(false)) << "nothing left to remove";
    EXPECT_EQ(&earlier_filter, installed_filter());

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
    EXPECT_FALSE(remove_exception_filter(false)) << "asked again";
    EXPECT_EQ(&later_filter, installed_filter());

    ::SetUnhandledExceptionFilter(ours);
    EXPECT_TRUE(remove_exception_filter(false));
    EXPECT_EQ(&earlier_filter, installed_filter());
}

TEST_F(ExceptionFilter, NoRecordIsNotReported) {
    wdltInstallExceptionFilter(no_dialog, nullptr);
    EXCEPTION_POINTERS empty{};
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, wdltExceptionFilter(&empty));
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, wdltExceptionFilter(nullptr));
}

} // namespace
} // namespace tarquel
