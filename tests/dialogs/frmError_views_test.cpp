// What the user sees in the main error dialog: texts, views, the icon and the restart box.
#include "diagnosis/frmSendErrorReport.h"
#include "dialogs/create_error_dialog.h"
#include "dialogs/frmError.h"
#include "dialogs/frmViewReport.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/support/recorded_message_boxes.h"
#include "winservices/screen.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// Loads the main dialog for a given record and reads its controls by name, mostly without a modal
// display. Where a real window must be worked, a driver thread closes it while the test thread
// runs the display. The dialog takes its switches from the registry key named in the record's
// RootKey, so application_settings has to be set up before the dialog is loaded. The constructor
// fixes the order of calls: record, load, the reported state, then Initialize. The form keeps a
// pointer to the caller's record, which therefore has to outlive it.
struct loaded_dialog {
    explicit loaded_dialog(ErrorRecord& error, bool reported = false) {
        dialog.Error = &error;
        dialog.load();
        // Comes before Initialize on purpose: the reported texts must still stand after Initialize
        // has filled the labels.
        if (reported)
            dialog.AlreadyReported(true);
        dialog.Initialize();
    }
    // An index of -1 asks for a control that stands alone; members of a control array, such as
    // fraView, are asked for by their index.
    std::wstring text(const wchar_t* name, int index = -1) { return dialog(name, index).caption(); }
    bool shown(const wchar_t* name, int index = -1) { return dialog(name, index).visible(); }
    frmError dialog;
};

TEST(frmErrorTexts, HeaderAndSummaryForATypicalError) {
    const struct {
        const char* row;
        const wchar_t* offer_retry; // nullptr: not configured
        std::int32_t line;
        const wchar_t* header;
        const wchar_t* summary;
        bool supports_retry;
    } rows[] = {
        {"no retry offered, line 120", nullptr, 120,
         L"Order Entry has encountered a problem and needs to close. We are sorry for the "
         L"inconvenience.",
         L"Orders.modPrint.PrintAll Line: 120\r11: Division by zero", false},
        {"OfferRetry TRUE counts as on, line 0", L"TRUE", 0,
         L"Order Entry has encountered a problem. We are sorry for the inconvenience.",
         L"Orders.modPrint.PrintAll\r11: Division by zero", true},
        {"OfferRetry yes counts as off", L"yes", -3,
         L"Order Entry has encountered a problem and needs to close. We are sorry for the "
         L"inconvenience.",
         L"Orders.modPrint.PrintAll Line: -3\r11: Division by zero", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        std::map<std::wstring, std::wstring> values;
        // A null pointer leaves the value out of the key altogether, which tests a missing setting
        // and not an empty one.
        if (row.offer_retry)
            values[L"OfferRetry"] = row.offer_retry;
        // Lives for one row: its destructor deletes the key, so a row's OfferRetry can't leak into
        // the next.
        application_settings settings(values);
        ErrorRecord error = typical_error();
        error.LineNumber = row.line;
        loaded_dialog view(error);
        EXPECT_EQ(L"Unexpected Error", view.dialog.caption());
        EXPECT_EQ(row.header, view.text(L"lblHeader"));
        EXPECT_EQ(row.summary, view.text(L"lblDetails"));
        EXPECT_EQ(L"Please tell Acme Software about this problem", view.text(L"lblTell"));
        EXPECT_EQ(L"We have created an error report that you can send to help us to improve "
                  L"Orders. We will treat this report as confidential.",
                  view.text(L"lblReport"));
        EXPECT_NE(std::wstring::npos, view.text(L"lblThankYou").find(L"with Acme Software"));
        EXPECT_EQ(row.supports_retry, view.dialog.pSupportsRetry);
    }
}

// A hang guard, not a measure: a display name of a million "%2" (each replaced by the header's
// suffix) and a description of 20 million characters fill the dialog within the bound; the
// labels show the start of their texts (bench/long_text_benchmark.cpp gives the times).
TEST(frmErrorTexts, HugeTextsFillTheDialog) {
    application_settings settings;
    ErrorRecord error = typical_error();
    std::wstring name;
    // The name comes to 2,000,000 characters, and replacing each "%2" by the 19 characters of the
    // suffix would make about 19 million.
    for (int i = 0; i < 1000000; ++i)
        name.append(L"%2");
    error.pDisplayName = name;
    error.Description.assign(20000000, L'x');
    const ULONGLONG started = ::GetTickCount64();
    loaded_dialog view(error);
    EXPECT_LT(::GetTickCount64() - started, 120000u);
    std::wstring header;
    // The suffix has 19 characters, so 216 rounds give 4104, cut to 4096 below. The label is
    // expected to hold those 4096 characters and then one ellipsis.
    while (header.size() < 4096)
        header.append(L" and needs to close");
    header.resize(4096);
    EXPECT_EQ(header + L"\x2026", view.text(L"lblHeader"));
    const std::wstring summary = L"Orders.modPrint.PrintAll Line: 120\r11: ";
    // The fixed start of the summary takes 39 characters of the 4096, counting the carriage
    // return, which leaves 4057 for the description before the ellipsis.
    EXPECT_EQ(summary + std::wstring(4096 - summary.size(), L'x') + L"\x2026",
              view.text(L"lblDetails"));
}

// The three fraView frames take turns: 0 is the normal view, 1 the busy one and 2 the one after
// sending. Each block loads a dialog of its own, so no state carries over from one view to the
// next.
TEST(frmErrorViews, FirstTimeReportedBeforeBusyAndSent) {
    application_settings settings({{L"ShowVariableDumpButton", L"1"}});
    ErrorRecord error = typical_error();
    {
        SCOPED_TRACE("first time");
        loaded_dialog view(error);
        EXPECT_TRUE(view.shown(L"fraView", 0));
        EXPECT_FALSE(view.shown(L"fraView", 1));
        EXPECT_FALSE(view.shown(L"fraView", 2));
        EXPECT_TRUE(view.shown(L"cmdSendReport"));
        EXPECT_TRUE(view.shown(L"cmdVariableDump"));
        EXPECT_FALSE(view.shown(L"cmdView"));
        EXPECT_FALSE(view.shown(L"cmdRefresh"));
        EXPECT_EQ(L"&Don't Send", view.text(L"cmdDontSend"));
        // The typical record doesn't ask for a restart, so the box is both disabled and unchecked.
        EXPECT_FALSE(view.dialog(L"chkRestart").enabled());
        EXPECT_FALSE(view.dialog(L"chkRestart").checked());
        // The modal display holds this thread until the driver's posted close arrives. Posting
        // lets the driver go on to wait for the window to close.
        while_shown(
            view.dialog, [&] { view.dialog.show_modal(); },
            [&](HWND window) {
                screenshot(window, L"frmError-first-time");
                ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            });
    }
    {
        SCOPED_TRACE("reported before: the Close caption survives Initialize");
        loaded_dialog view(error, true);
        EXPECT_TRUE(view.shown(L"cmdView"));
        EXPECT_TRUE(view.shown(L"cmdRefresh"));
        EXPECT_FALSE(view.shown(L"cmdSendReport"));
        EXPECT_EQ(L"Close", view.text(L"cmdDontSend"));
        EXPECT_EQ(L"This error has been reported on a previous occasion", view.text(L"lblTell"));
        while_shown(
            view.dialog, [&] { view.dialog.show_modal(); },
            [&](HWND window) {
                screenshot(window, L"frmError-reported-before");
                // Takes the reported state back while the dialog is open; the caption is read
                // below, after the display has ended and the driver has been joined.
                view.dialog.AlreadyReported(false);
                ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            });
        EXPECT_EQ(L"&Don't Send", view.text(L"cmdDontSend"));
    }
    {
        SCOPED_TRACE("busy, then sent");
        loaded_dialog view(error);
        view.dialog.show_modeless();
        view.dialog(L"lblBusy").set_caption(L"Retrieving diagnostic information, please wait ...");
        // Any caption for the busy label is set first, so that the frame appears with its text.
        // Here -1 means busy and 0 means not busy.
        view.dialog.Busy(-1);
        EXPECT_FALSE(view.shown(L"fraView", 0));
        EXPECT_TRUE(view.shown(L"fraView", 1));
        // Goes through the form's own list of controls and not a list of names, so a button added
        // later is checked too.
        for (const auto& item : view.dialog.controls()) {
            if (item->type() == ui::kind::button) {
                EXPECT_FALSE(item->enabled()) << "button enabled while busy";
            }
        }
        screenshot(view.dialog.hwnd(), L"frmError-busy");
        // Leaving the busy state must bring back the normal frame and enable the buttons again
        // before the sent view is tried.
        view.dialog.Busy(0);
        EXPECT_TRUE(view.shown(L"fraView", 0));
        EXPECT_TRUE(view.dialog(L"cmdDontSend").enabled());
        view.dialog.zDiagnosisSent();
        EXPECT_TRUE(view.dialog.pDiagnosisSent);
        EXPECT_FALSE(view.shown(L"fraView", 0));
        EXPECT_TRUE(view.shown(L"fraView", 2));
        EXPECT_FALSE(view.shown(L"cmdSendReport"));
        EXPECT_EQ(L"Close", view.text(L"cmdDontSend"));
        screenshot(view.dialog.hwnd(), L"frmError-sent");
    }
}

// The caption takes the product's name from the module file's version resource, in both rows
// alike. A pending Retry disables and clears the box even though the record allows a restart.
TEST(frmErrorViews, RestartBoxNamesTheProduct) {
    application_settings settings;
    const struct {
        const char* row;
        const wchar_t* action;
        bool enabled_and_checked;
    } rows[] = {{"no retry pending", L"", true}, {"retry pending", L"Retry", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        ErrorRecord error = typical_error();
        error.AllowRestart = true;
        error.Action = row.action;
        // This program carries the library's version resource.
        error.pModuleFilename = this_program_path();
        loaded_dialog view(error);
        EXPECT_EQ(L"&Restart Tarquel Error Handling Objects", view.text(L"chkRestart"));
        EXPECT_EQ(row.enabled_and_checked, view.dialog(L"chkRestart").enabled());
        EXPECT_EQ(row.enabled_and_checked, view.dialog(L"chkRestart").checked());
    }
}

// Only a readable program file gives a picture. An empty path and a file that doesn't exist both
// leave the header without one, and neither may bother the user with a message box.
TEST(frmErrorViews, ProgramIconInTheHeader) {
    application_settings settings;
    const struct {
        const char* row;
        std::wstring program;
        bool icon;
    } rows[] = {{"a program file", this_program_path(), true},
                {"no program", L"", false},
                {"an unreadable program file", L"C:\\does\\not\\exist.exe", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        recorded_message_boxes boxes;
        ErrorRecord error = typical_error();
        error.mProgram = row.program;
        loaded_dialog view(error);
        // The icon is asked for as a bitmap, the kind of image the control holds; zero means that
        // it has none.
        const auto picture =
            ::SendMessageW(view.dialog(L"imgIcon").handle(), STM_GETIMAGE, IMAGE_BITMAP, 0);
        EXPECT_EQ(row.icon, picture != 0);
        EXPECT_TRUE(boxes.shown.empty());
        if (row.icon) {
            view.dialog.show_modeless();
            screenshot(view.dialog.hwnd(), L"frmError-with-icon");
        }
    }
}

// WS_EX_APPWINDOW gives a top-level window its own task bar button; the two zero answers show that
// neither a large nor a small icon is set.
TEST(frmErrorViews, WindowHasNoIconAndItsOwnTaskBarButton) {
    application_settings settings;
    ErrorRecord error = typical_error();
    loaded_dialog view(error);
    EXPECT_EQ(0, ::SendMessageW(view.dialog.hwnd(), WM_GETICON, ICON_BIG, 0));
    EXPECT_EQ(0, ::SendMessageW(view.dialog.hwnd(), WM_GETICON, ICON_SMALL, 0));
    EXPECT_TRUE(::GetWindowLongW(view.dialog.hwnd(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
}

// The entry's view of the dialog, as it shows an error and reads the user's choice.
TEST(frmErrorViews, TheEntrysSeamShowsTheDialogModally) {
    application_settings settings;
    ErrorRecord error = typical_error();
    error.AllowRestart = true;
    // The dialog is used through what create_error_dialog returns, so Initialize and show_modal
    // are called here without a separate load.
    auto dialog = create_error_dialog(error, nullptr);
    dialog->Initialize();
    // Must start before show_modal, which doesn't return until the driver has pressed Don't Send.
    std::thread driver([] {
        const HWND window = wait_for_window(L"Unexpected Error", 15000);
        ASSERT_NE(nullptr, window);
        const auto controls = list_controls(window);
        const control_info* restart = find_control(controls, L"Restart ");
        ASSERT_NE(nullptr, restart);
        EXPECT_TRUE(restart->checked);
        EXPECT_TRUE(restart->enabled);
        click(control_with_text(window, L"Don't Send").handle);
    });
    dialog->show_modal();
    driver.join();
    // The choice comes back through the record: closing with the box still checked writes Restart
    // into the Action of the record handed in above.
    EXPECT_EQ(L"Restart", error.Action);
}

} // namespace
} // namespace tarquel

namespace tarquel {
namespace {

using namespace test;

// Each form gets the wait cursor set just before it is shown, since the form before it has already
// cleared it. Without that, the later checks would pass whatever the form did.
TEST(FirstActivation, RestoresTheNormalCursorAndStopsTheFlashing) {
    application_settings settings;
    ErrorRecord error = typical_error();
    frmError dialog;
    dialog.Error = &error;
    dialog.load();
    dialog.Initialize();
    // Proves that the timer runs before the window is shown, so that finding it stopped afterwards
    // means that showing it did the work.
    EXPECT_TRUE(dialog(L"tmrFlash").timer_running()) << "the title flashes from the load";
    ui::set_wait_cursor(true);
    dialog.show_modeless();
    EXPECT_FALSE(ui::wait_cursor_shown());
    EXPECT_FALSE(dialog(L"tmrFlash").timer_running());

    frmViewReport report;
    ui::set_wait_cursor(true);
    report.show_modeless();
    EXPECT_FALSE(ui::wait_cursor_shown());

    frmSendErrorReport send;
    ui::set_wait_cursor(true);
    send.show_modeless();
    EXPECT_FALSE(ui::wait_cursor_shown());
}

} // namespace
} // namespace tarquel

namespace tarquel {
namespace {

using namespace test;

// Diagnose must undo two things set up beforehand: the checked restart box and the busy view. Both
// are established first, so the checks at the end can't pass by accident.
TEST(frmErrorDiagnosis, UnattendedUseTakesTheRestartAway) {
    application_settings settings;
    ErrorRecord error = typical_error();
    error.AllowRestart = true;
    error.Unattended = true;
    error.NewDiagnosis = true; // as the entry sets it; no site was configured, so none is asked
    frmError dialog;
    dialog.Error = &error;
    dialog.load();
    dialog.Initialize();
    // Stops the test if the box wasn't checked to begin with, as clearing it would then prove
    // nothing.
    ASSERT_TRUE(dialog(L"chkRestart").checked());
    dialog.Busy(-1);
    dialog.show_modeless();
    dialog.Diagnose();
    EXPECT_FALSE(dialog(L"chkRestart").enabled());
    EXPECT_FALSE(dialog(L"chkRestart").checked());
    EXPECT_TRUE(dialog(L"fraView", 0).visible()) << "not busy any more";
    dialog.hide();
}

} // namespace

// Installers write the dialog's switches as numbers as often as texts; other settings of the
// wrong type count as missing.
TEST(frmErrorViews, SwitchesReadAsNumbers) {
    // Of the numbers tried, only 1 shows the button; 2 counts as off, so a switch isn't simply on
    // for anything but zero.
    const struct {
        std::int32_t type;
        const wchar_t* value;
        bool shown;
    } rows[] = {{REG_DWORD_TYPE, L"1", true},
                {REG_DWORD_TYPE, L"0", false},
                {REG_DWORD_TYPE, L"2", false},
                {REG_SZ_TYPE, L"1", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.value);
        // Given no values, it just creates the key and deletes it after the row. The switch is
        // written separately because this class stores its values as text, and the rows need a
        // type of their own.
        application_settings settings;
        modMain().registry().SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, test_settings_key,
                                         L"ShowVariableDumpButton", row.value, row.type);
        ErrorRecord error = typical_error();
        loaded_dialog view(error);
        EXPECT_EQ(row.shown, view.shown(L"cmdVariableDump"));
    }
}

} // namespace tarquel
