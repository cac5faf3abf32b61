// Every way out of the main error dialog and what it leaves in Action.
#include "dialogs/frmError.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// Compared in full with the text of the box, so the carriage returns and the wording must match
// the dialog exactly.
const std::wstring not_logged_question =
    L"You have not logged this error with Tarquel. If you log this report, you will aid in "
    L"correcting this issue, and may also be able to view available knowledge base "
    L"details.\r\rAre you sure you want to cancel this error dialog?";
// The two spaces after the question mark are part of the compared text.
const std::wstring retry_question = L"Do you wish to retry the action that caused the error?  "
                                    L"Press Cancel to return to the previous screen.";

// Each row writes its settings, opens the dialog on a fresh record, clicks Don't Send and compares
// the Action left behind, the questions asked and BeenHereBefore. An incoming Retry with
// OfferRetry set to 1 or true leads to the retry question; with yes it does not, and the Action
// ends up empty.
TEST(frmErrorClosing, EachWayOutLeavesItsAction) {
    enum class then { nothing, close_box };
    const struct {
        const char* row;
        std::map<std::wstring, std::wstring> settings;
        // Allowing a restart is not enough to get one: with an incoming Action of Retry the result
        // is empty even when this is true, while with an empty incoming Action and the box left
        // checked it is Restart.
        bool allow_restart;
        const wchar_t* action_before;
        bool uncheck_restart;
        std::map<std::wstring, int> answers; // by message-box title
        std::vector<std::wstring> asked;     // titles, in order
        // False for the rows whose answer (No to Cancel, Cancel to Retry?) keeps the dialog open.
        // The driver then uses the close box, which asks nothing more and leaves the incoming
        // Action as it was.
        bool closed_by_dont_send;
        const wchar_t* action_after;
        // True only where the retry question is answered Yes.
        bool been_here_before;
    } rows[] = {
        {"nothing to report to: closes at once",
         {},
         false,
         L"Retry",
         false,
         {},
         {},
         true,
         L"",
         false},
        {"not logged, answered No: stays open, then the close box",
         {{L"DefaultSupportAddress", L"support@acme.example"}},
         false,
         L"Retry",
         false,
         {{L"Cancel", IDNO}},
         {L"Cancel"},
         false,
         L"Retry",
         false},
        {"not logged, answered Yes, no retry offered",
         {{L"WebHelpURL", L""}, {L"DefaultSupportAddress", L"s@a.example"}},
         false,
         L"",
         false,
         {{L"Cancel", IDYES}},
         {L"Cancel"},
         true,
         L"",
         false},
        {"retry answered Yes",
         {{L"OfferRetry", L"1"}},
         false,
         L"Retry",
         false,
         {{L"Retry?", IDYES}},
         {L"Retry?"},
         true,
         L"Retry",
         true},
        {"retry answered No, restart offered but disabled by Retry",
         {{L"OfferRetry", L"true"}},
         true,
         L"Retry",
         false,
         {{L"Retry?", IDNO}},
         {L"Retry?"},
         true,
         L"",
         false},
        {"retry answered Cancel: stays open, then the close box",
         {{L"OfferRetry", L"1"}},
         false,
         L"Retry",
         false,
         {{L"Retry?", IDCANCEL}},
         {L"Retry?"},
         false,
         L"Retry",
         false},
        {"restart box checked", {}, true, L"", false, {}, {}, true, L"Restart", false},
        {"restart box unchecked by the user", {}, true, L"", true, {}, {}, true, L"", false},
        {"retry not offered: the question is not asked",
         {{L"OfferRetry", L"yes"}},
         true,
         L"Retry",
         false,
         {},
         {},
         true,
         L"",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Lives for one pass of the loop, so its destructor removes the key and no row inherits
        // the values of the row before. The record from typical_error names the same key in
        // RootKey.
        application_settings settings(row.settings);
        ErrorRecord error = typical_error();
        error.AllowRestart = row.allow_restart;
        error.Action = row.action_before;
        answered_message_boxes boxes(row.answers);
        frmError dialog;
        // The dialog holds a pointer to the record and writes the Action through it, so the record
        // is declared first and outlives the dialog.
        dialog.Error = &error;
        dialog.load();
        dialog.Initialize();
        while_shown(
            dialog, [&] { dialog.show_modal(); },
            [&](HWND window) {
                if (row.uncheck_restart)
                    click(control_with_text(window, L"Restart ").handle);
                // Clicked in every row, since the table is about what this button leads to under
                // different settings and answers.
                click(control_with_text(window, L"Don't Send").handle);
                if (!row.closed_by_dont_send) {
                    // The answer kept the dialog open; the close box ends it.
                    EXPECT_FALSE(wait_until_closed(window, 1000));
                    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                }
            });
        EXPECT_FALSE(dialog.loaded());
        EXPECT_EQ(row.action_after, error.Action);
        EXPECT_EQ(row.been_here_before, dialog.BeenHereBefore);
        // Equal sizes are required before the loop, which uses one index for both lists.
        ASSERT_EQ(row.asked.size(), boxes.shown.size());
        for (std::size_t i = 0; i < row.asked.size(); ++i) {
            EXPECT_EQ(row.asked[i], boxes.shown[i].title);
            if (row.asked[i] == L"Cancel") {
                EXPECT_EQ(not_logged_question, boxes.shown[i].text);
                // The whole flag value is compared, so a change to the style of the box fails here
                // even if its text is the same.
                EXPECT_EQ(292u, boxes.shown[i].flags);
            } else {
                EXPECT_EQ(retry_question, boxes.shown[i].text);
                EXPECT_EQ(35u, boxes.shown[i].flags);
            }
        }
    }
}

// The support address alone would bring up the not-logged question, as the table above shows. Once
// zDiagnosisSent has run, the button reads Close instead of Don't Send and closes the dialog
// without asking.
TEST(frmErrorClosing, AfterTheReportWasHandedOverCloseAsksNothing) {
    application_settings settings({{L"DefaultSupportAddress", L"support@acme.example"}});
    ErrorRecord error = typical_error();
    error.WebHelpURL = L"http://127.0.0.1/diagnose";
    recorded_message_boxes boxes;
    frmError dialog;
    dialog.Error = &error;
    dialog.load();
    dialog.Initialize();
    // Called directly, after Initialize and before the dialog is shown, so the test reaches this
    // state without a Refresh or a server.
    dialog.zDiagnosisSent();
    while_shown(
        dialog, [&] { dialog.show_modal(); },
        [&](HWND window) { click(control_with_text(window, L"Close").handle); });
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(L"", error.Action);
}

// The question as the user meets it: a real message box over the dialog.
TEST(frmErrorClosing, TheNotLoggedQuestionIsARealMessageBox) {
    // No message-box recorder is set up in this test, so the dialog's question opens a real
    // window.
    application_settings settings({{L"DefaultSupportAddress", L"support@acme.example"}});
    ErrorRecord error = typical_error();
    error.Action = L"Retry";
    frmError dialog;
    dialog.Error = &error;
    dialog.load();
    dialog.Initialize();
    std::wstring asked;
    while_shown(
        dialog, [&] { dialog.show_modal(); },
        [&](HWND window) {
            // This click has to return while the question is still open, because the same thread
            // goes on to find the box and answer it.
            click(control_with_text(window, L"Don't Send").handle);
            const HWND box = wait_for_window(L"Cancel", 15000);
            ASSERT_NE(nullptr, box);
            // The text is read before Yes is pressed, since the box closes with the answer.
            asked = message_text(box);
            screenshot(box, L"frmError-not-logged-question");
            press_button(box, IDYES);
        });
    // Two fragments are enough here; the full wording is compared in the table test.
    EXPECT_NE(std::wstring::npos, asked.find(L"You have not logged this error with Tarquel."));
    EXPECT_NE(std::wstring::npos,
              asked.find(L"Are you sure you want to cancel this error dialog?"));
    // Yes to leaving clears the Retry that the record came in with.
    EXPECT_EQ(L"", error.Action);
}

} // namespace
} // namespace tarquel
