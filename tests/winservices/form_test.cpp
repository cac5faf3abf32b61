#include "winservices/form.h"

#include "tests/support/recorded_message_boxes.h"
#include "winservices/runtime_error.h"

#include <oleauto.h>

#include <gtest/gtest.h>

namespace tarquel::ui {
namespace {

// A form whose button handler fails the way an unexpected run-time error does.
class failing_form : public form {
  public:
    failing_form() : form(L"Failing", 3000, 1500) {
        add({kind::button, L"cmdFail", -1, 120, 120, 1200, 375, L"Fail"});
    }
    int clicks = 0;

  private:
    void on_click(control&) override {
        ++clicks;
        raise(11, L"Division by zero");
    }
};

TEST(FormWindowProcedure, AFailingHandlerGoesToTheErrorTrapAndNoFurther) {
    test::recorded_message_boxes boxes;
    failing_form window;
    window.load();
    ::SetErrorInfo(0, nullptr);
    // The click arrives through the window procedure; the failure must not pass out of it.
    ::SendMessageW(window(L"cmdFail").handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(1, window.clicks);
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(test::trap_text(L"Form", L"WindowProc", 1, L"Division by zero", 11),
              boxes.shown[0].text);
    EXPECT_EQ(L"Application Error", boxes.shown[0].title);
    IErrorInfo* info = nullptr;
    EXPECT_EQ(S_FALSE, ::GetErrorInfo(0, &info)) << "no error info is left for nobody";
    if (info)
        info->Release();
    EXPECT_TRUE(window.loaded()) << "the window goes on";
}

} // namespace
} // namespace tarquel::ui
