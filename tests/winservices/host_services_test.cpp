/*
 * Checks three services that the library takes from the host: text put on the clipboard, dates
 * written in the user's locale, and message boxes that are either shown or, when nobody is there,
 * logged and answered. The box test switches the mode by scope, with message_box_mode objects
 * nested in each other, while two recorders collect the boxes shown and the events reported.
 */
#include "tests/support/clipboard_text.h"
#include "tests/support/recorded_events.h"
#include "tests/support/recorded_message_boxes.h"
#include "winservices/clipboard.h"
#include "winservices/dates.h"
#include "winservices/message_box.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace tarquel {
namespace {

using test::clipboard_text;

TEST(Clipboard, ReplacesItsContentWithPlainText) {
    ASSERT_TRUE(put_clipboard_text(L"first"));
    // The text is put in as wide characters and read back as bytes, so \xE9 must return as one
    // byte and the line ends unchanged.
    ASSERT_TRUE(put_clipboard_text(L"<Error>\r\n  caf\xE9\r\n</Error>"));
    EXPECT_EQ("<Error>\r\n  caf\xE9\r\n</Error>", clipboard_text());
    // Empty text also replaces the content; the error text from before must not remain.
    ASSERT_TRUE(put_clipboard_text(L""));
    EXPECT_EQ("", clipboard_text());
}

TEST(Dates, GeneralAndLongFormatsOfTheUsersLocale) {
    if (::GetUserDefaultLCID() !=
        MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT))
        GTEST_SKIP() << "expected texts are those of English (United States)";
    SYSTEMTIME when{};
    when.wYear = 2026;
    when.wMonth = 12;
    when.wDay = 22;
    // Days count from Sunday as 0, so 2 is Tuesday, which agrees with the date. Hour 15 becomes 3
    // PM, and minute 4 is padded to 04.
    when.wDayOfWeek = 2;
    when.wHour = 15;
    when.wMinute = 4;
    when.wSecond = 5;
    EXPECT_EQ(L"12/22/2026 3:04:05 PM", general_date(when));
    EXPECT_EQ(L"Tuesday, December 22, 2026", long_date(when));
}

// The boxes the library can show, met where nobody watches: none reaches the screen (or the
// answerer that stands in for it), each is written to the event log, and each gets the answer
// that starts nothing. The mode of the enclosing call comes back afterwards.
TEST(MessageBoxes, UnattendedOnesAreWrittenDownAndAnsweredWithWhatStartsNothing) {
    const struct {
        unsigned flags;
        int answer;
        WORD event_type;
    } rows[] = {
        {MB_ICONHAND | MB_OK, IDOK, EVENTLOG_ERROR_TYPE},
        {MB_ICONEXCLAMATION | MB_OK, IDOK, EVENTLOG_WARNING_TYPE},
        {MB_ICONQUESTION | MB_YESNOCANCEL, IDCANCEL, EVENTLOG_INFORMATION_TYPE},
        {MB_ICONQUESTION | MB_YESNO, IDNO, EVENTLOG_INFORMATION_TYPE},
        {MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2, IDNO, EVENTLOG_INFORMATION_TYPE},
    };
    // An answer that no row expects: an IDYES for one of them would show that the box had reached
    // the answerer.
    test::recorded_message_boxes boxes(IDYES);
    test::recorded_events events;
    {
        const message_box_mode unattended(true, L"Orders");
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << "flags " << row.flags);
            EXPECT_EQ(row.answer, message_box(L"Send it?", row.flags, L"Title"));
            ASSERT_FALSE(events.reported.empty());
            EXPECT_EQ("Orders", events.reported.back().source);
            EXPECT_EQ(row.event_type, events.reported.back().type);
            EXPECT_EQ(std::vector<std::string>{"Title\r\nSend it?"},
                      events.reported.back().strings);
        }
        {
            // The inner mode replaces the outer one until this scope closes; the box after it is
            // unattended again.
            const message_box_mode nested_interactive(false, L"");
            EXPECT_EQ(IDYES, message_box(L"seen", MB_YESNO, L"Nested"));
        }
        EXPECT_EQ(IDNO, message_box(L"unseen", MB_YESNO, L"Again"));
    }
    EXPECT_EQ(IDYES, message_box(L"seen", MB_YESNO, L"After"));
    ASSERT_EQ(2u, boxes.shown.size());
    EXPECT_EQ(L"Nested", boxes.shown[0].title);
    EXPECT_EQ(L"After", boxes.shown[1].title);
    // One event for each of the five rows and one for "unseen", six in all. The two boxes that
    // were shown are not logged.
    EXPECT_EQ(std::size(rows) + 1, events.reported.size());
}

} // namespace
} // namespace tarquel
