// The report details dialog, opened from the main dialog as the user opens it.
#include "dialogs/frmViewReport.h"

#include "dialogs/frmError.h"
#include "tests/dialogs/dialog_test_support.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// Each row pairs a signature with a different way of closing, so the three ways are covered
// without a test of their own.
TEST(frmViewReport, ShowsTheSignatureAsGiven) {
    application_settings settings;
    const struct {
        const char* row;
        std::int32_t line;
        std::int32_t number;
        const wchar_t* project;
        const wchar_t* closer; // how the user closes it
    } rows[] = {
        {"typical, closed by Close", 120, 11, L"Orders", L"Close"},
        {"line 0 shows 0, negative number, closed by Esc", 0, -2147221231, L"Orders", L"Esc"},
        {"a project name holding %1 is inserted once, closed by the close box", 7, 5,
         L"My%1Project", L"close box"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        ErrorRecord error = typical_error();
        error.LineNumber = row.line;
        error.ErrorNumber = row.number;
        error.ProjectName = row.project;
        open_from_main_dialog(error, L"click here", L"View Report", [&](HWND report) {
            const auto controls = list_controls(report);
            for (const std::wstring& expected :
                 {std::wstring(L"Error signature"), std::wstring(row.project),
                  std::wstring(L"1.2.0"), std::to_wstring(row.number),
                  std::wstring(L"Division by zero"), std::wstring(L"modPrint"),
                  std::wstring(L"PrintAll"), std::to_wstring(row.line)}) {
                EXPECT_NE(nullptr, find_control(controls, expected)) << "missing text";
            }
            // Built by plain joining, so "My%1Project" must appear unchanged inside the sentence.
            // A dialog that filled in placeholders again after inserting the name would alter its
            // "%1" and fail the lookup. The spelling "occured" is part of the expected text.
            const std::wstring details =
                std::wstring(
                    L"This error report includes: information regarding the condition of ") +
                row.project +
                L" when the problem occured; the operating system version; details "
                L"of running processes; free disk space; and the network name of "
                L"your computer.";
            EXPECT_NE(nullptr, find_control(controls, details));
            // Any closer other than "Close" and "Esc" takes the last branch, the close box.
            if (std::wstring(row.closer) == L"Close") {
                screenshot(report, L"frmViewReport");
                click(control_with_text(report, L"Close").handle);
            } else if (std::wstring(row.closer) == L"Esc") {
                ::PostMessageW(report, WM_KEYDOWN, VK_ESCAPE, 0);
            } else {
                ::PostMessageW(report, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
        });
    }
}

} // namespace
} // namespace tarquel
