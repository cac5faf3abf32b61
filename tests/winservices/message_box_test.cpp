#include "winservices/message_box.h"

#include "tests/support/recorded_events.h"
#include "tests/support/recorded_message_boxes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace tarquel {
namespace {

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
            const message_box_mode nested_interactive(false, L"");
            EXPECT_EQ(IDYES, message_box(L"seen", MB_YESNO, L"Nested"));
        }
        EXPECT_EQ(IDNO, message_box(L"unseen", MB_YESNO, L"Again"));
    }
    EXPECT_EQ(IDYES, message_box(L"seen", MB_YESNO, L"After"));
    ASSERT_EQ(2u, boxes.shown.size());
    EXPECT_EQ(L"Nested", boxes.shown[0].title);
    EXPECT_EQ(L"After", boxes.shown[1].title);
    EXPECT_EQ(std::size(rows) + 1, events.reported.size());
}

} // namespace
} // namespace tarquel
