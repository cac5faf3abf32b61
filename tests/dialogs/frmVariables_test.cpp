// The variables dialog, opened from the main dialog as the user opens it.
#include "dialogs/frmVariables.h"

#include "dialogs/frmError.h"
#include "tests/dialogs/dialog_test_support.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

TEST(frmVariables, ShowsALongDumpReadOnlyAndScrolling) {
    application_settings settings({{L"ShowVariableDumpButton", L"true"}});
    ErrorRecord error = typical_error();
    std::wstring dump;
    // Every fiftieth line gets 300 extra characters, which makes 100 lines too wide for the box.
    // For i = 50 the line reads "iLine50 Long = 350" followed by the run of x.
    for (int i = 0; i < 5000; ++i)
        dump += L"Module modPrint Variable iLine" + std::to_wstring(i) + L" Long = " +
                std::to_wstring(i * 7) + std::wstring(i % 50 == 0 ? 300 : 0, L'x') + L"\r\n";
    error.Context = dump;
    // The second round replaces the 5000 lines with a single one, so the exact comparison below
    // fails if anything of the first dump is left over.
    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use == 0 ? "first use" : "the shared dialog filled again");
        if (use == 1)
            error.Context = L"Global gCount Integer = 2\r\n";
        open_from_main_dialog(error, L"Variables...", L"Variable contents", [&](HWND variables) {
            const auto controls = list_controls(variables);
            EXPECT_NE(nullptr,
                      find_control(controls, L"This form displays the contents of any local, "
                                             L"module and global variables and parameters "
                                             L"at the point the run-time error occured."));
            const control_info* text = nullptr;
            // The window class may be reported in either spelling. The last match is kept, and the
            // text comparison below shows whether it was the right box.
            for (const control_info& control : controls)
                if (control.class_name == L"Edit" || control.class_name == L"EDIT")
                    text = &control;
            ASSERT_NE(nullptr, text);
            EXPECT_EQ(error.Context, text->text);
            const LONG style = ::GetWindowLongW(text->handle, GWL_STYLE);
            EXPECT_TRUE(style & ES_READONLY);
            EXPECT_TRUE(style & WS_VSCROLL);
            EXPECT_TRUE(style & WS_HSCROLL) << "long lines must scroll, not wrap";
            if (use == 0) {
                // Each of the 5000 lines ends in a line break, so the empty line after the last
                // break may be counted too; hence "at least".
                EXPECT_GE(::SendMessageW(text->handle, EM_GETLINECOUNT, 0, 0), 5000);
                screenshot(variables, L"frmVariables");
            }
            click(control_with_text(variables, L"Close").handle);
        });
    }
}

} // namespace
} // namespace tarquel
