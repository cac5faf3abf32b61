// The report details and variables dialogs, opened from the main dialog as the user opens them.
#include "dialogs/frmError.h"
#include "tests/dialogs/dialog_test_support.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// Opens the nested dialog titled `title` by clicking `opener`, hands it to `inspect`, and closes
// the main dialog afterwards.
template <typename Inspect>
void open_from_main_dialog(ErrorRecord& error, const std::wstring& opener,
                           const std::wstring& title, Inspect inspect, call_site at = {}) {
    // Adds the caller's file and line to failures raised in here, which would otherwise point only
    // at this shared helper.
    const testing::ScopedTrace trace(at.file, at.line, "called here");
    frmError dialog;
    // The record must be set before load, and Initialize must follow load, as in the other dialog
    // tests.
    dialog.Error = &error;
    dialog.load();
    dialog.Initialize();
    while_shown(
        dialog, [&] { dialog.show_modal(); },
        [&](HWND window) {
            // The opener is found by its visible text, so the test takes the user's route rather
            // than calling the nested dialog directly.
            click(control_with_text(window, opener).handle);
            const HWND nested = wait_for_window(title, 15000);
            if (nested) {
                // A modal child disables its owner while it is open; an enabled main window would
                // mean the nested dialog was shown modeless.
                EXPECT_FALSE(::IsWindowEnabled(window)) << "the main dialog is not blocked";
                // The callback has to close the nested window itself: the next step waits up to 15
                // seconds for it to go and reports a failure if it stays.
                inspect(nested);
                EXPECT_TRUE(wait_until_closed(nested, 15000));
            } else {
                // Records the failure without leaving the callback, so the close message below is
                // still posted and show_modal can return.
                ADD_FAILURE() << "the nested dialog did not open";
            }
            ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
}

// Drives the report dialog with three signatures, and closes it by its button, by the Escape key
// and by the close box in turn.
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
            // Every text has to turn up in some control. For the second row that includes "0" for
            // the line and "-2147221231" for the number, so neither zero nor a negative number may
            // be dropped or reformatted.
            for (const std::wstring& expected :
                 {std::wstring(L"Error signature"), std::wstring(row.project),
                  std::wstring(L"1.2.0"), std::to_wstring(row.number),
                  std::wstring(L"Division by zero"), std::wstring(L"modPrint"),
                  std::wstring(L"PrintAll"), std::to_wstring(row.line)}) {
                EXPECT_NE(nullptr, find_control(controls, expected)) << "missing text";
            }
            // The project name is joined in literally. For the third row the sentence must contain
            // "condition of My%1Project when", which shows that the name's own "%1" is not treated
            // as a placeholder.
            const std::wstring details =
                std::wstring(
                    L"This error report includes: information regarding the condition of ") +
                row.project +
                L" when the problem occured; the operating system version; details "
                L"of running processes; free disk space; and the network name of "
                L"your computer.";
            EXPECT_NE(nullptr, find_control(controls, details));
            // All three ways must really close the window, because open_from_main_dialog waits for
            // that before it closes the main dialog.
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

TEST(frmVariables, ShowsALongDumpReadOnlyAndScrolling) {
    application_settings settings({{L"ShowVariableDumpButton", L"true"}});
    ErrorRecord error = typical_error();
    std::wstring dump;
    // Builds 5000 lines, of which the 100 with an index divisible by 50 carry 300 extra characters
    // to force horizontal scrolling.
    for (int i = 0; i < 5000; ++i)
        dump += L"Module modPrint Variable iLine" + std::to_wstring(i) + L" Long = " +
                std::to_wstring(i * 7) + std::wstring(i % 50 == 0 ? 300 : 0, L'x') + L"\r\n";
    error.Context = dump;
    // Opens the dialog twice with different contents; the much shorter second text would expose
    // remains of the first.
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
            // Looks for the text box by its class, in either spelling, since its contents are what
            // is being tested.
            for (const control_info& control : controls)
                if (control.class_name == L"Edit" || control.class_name == L"EDIT")
                    text = &control;
            ASSERT_NE(nullptr, text);
            // Compares the whole text, so a dump cut short by a length limit of the edit box would
            // fail here.
            EXPECT_EQ(error.Context, text->text);
            const LONG style = ::GetWindowLongW(text->handle, GWL_STYLE);
            EXPECT_TRUE(style & ES_READONLY);
            EXPECT_TRUE(style & WS_VSCROLL);
            EXPECT_TRUE(style & WS_HSCROLL) << "long lines must scroll, not wrap";
            // The line count and the screenshot only make sense for the long dump; the second text
            // has a single line.
            if (use == 0) {
                EXPECT_GE(::SendMessageW(text->handle, EM_GETLINECOUNT, 0, 0), 5000);
                screenshot(variables, L"frmVariables");
            }
            click(control_with_text(variables, L"Close").handle);
        });
    }
}

} // namespace
} // namespace tarquel
