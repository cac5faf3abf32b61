#include "core/exception_filter.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

std::unique_ptr<error_dialog> no_dialog(ErrorRecord&) { return nullptr; }

LONG WINAPI earlier_filter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }
LONG WINAPI later_filter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

LPTOP_LEVEL_EXCEPTION_FILTER installed_filter() {
    const LPTOP_LEVEL_EXCEPTION_FILTER current = ::SetUnhandledExceptionFilter(nullptr);
    ::SetUnhandledExceptionFilter(current);
    return current;
}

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
    wdltInstallExceptionFilter(no_dialog);
    wdltInstallExceptionFilter(no_dialog);
    EXPECT_EQ(&wdltExceptionFilter, installed_filter());
    remove_exception_filter(false);
    // Had the second call installed again, the filter put back would be our own.
    EXPECT_EQ(&earlier_filter, installed_filter());
    remove_exception_filter(false);
    EXPECT_EQ(&earlier_filter, installed_filter());

    wdltInstallExceptionFilter(no_dialog);
    EXPECT_EQ(&wdltExceptionFilter, installed_filter());
}

TEST_F(ExceptionFilter, AFilterInstalledLaterIsLeftAlone) {
    wdltInstallExceptionFilter(no_dialog);
    ::SetUnhandledExceptionFilter(later_filter);
    remove_exception_filter(false);
    EXPECT_EQ(&later_filter, installed_filter());
}

TEST_F(ExceptionFilter, NoRecordIsNotReported) {
    wdltInstallExceptionFilter(no_dialog);
    EXCEPTION_POINTERS empty{};
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, wdltExceptionFilter(&empty));
    EXPECT_EQ(EXCEPTION_CONTINUE_SEARCH, wdltExceptionFilter(nullptr));
}

} // namespace
} // namespace tarquel
