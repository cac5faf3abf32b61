#include "core/text_operations.h"
#include "resources/string_ids.h"

#include "tests/support/recorded_message_boxes.h"
#include "tests/support/trap_message.h"
#include "winservices/runtime_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarquel {
namespace {

using test::read_trap_message;
using test::recorded_message_boxes;

TEST(LS, ReturnsTheStoredTextsExactly) {
    const struct {
        std::int32_t id;
        const wchar_t* text;
    } cases[] = {
        {116, L"Error Diagnosis"},
        {101, L"Please provide a contact name and email address.  These details will be used to "
              L"contact you regarding this issue and will not be used for any other purpose."},
        {104, L"Please provide as much information as you can detailing the events leading to "
              L"this error.  "},
        {149, L"Error Report "},
        {157, L"  The status of this error may have changed since then."},
        {166, L"The recommended action for this error is to 'retry' the operation that failed.  "
              L"When you close this dialog box you will be given the option to do so."},
        {171, L"Please do not edit this part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.id);
        EXPECT_EQ(c.text, LS(c.id));
    }
    recorded_message_boxes boxes;
    for (std::int32_t id = 101; id <= IDS_SEND_EMAIL_TITLE; ++id)
        EXPECT_FALSE(LS(id).empty()) << id;
    EXPECT_TRUE(boxes.shown.empty());
}

// A missing entry fails where the text is looked up, an identifier beyond 16 bits before that:
// the two are named by different steps of LS.
TEST(LS, MissingEntryOrOverflowGoesToTheTrap) {
    const struct {
        std::int32_t id;
        const wchar_t* message;
    } cases[] = {
        {100, L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modMain\r\nProcedure: LS\r\nLine Number: N\r\n\r\n"
              L"Resource with identifier '100' not found (326)"},
        {232, L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modMain\r\nProcedure: LS\r\nLine Number: N\r\n\r\n"
              L"Resource with identifier '232' not found (326)"},
        {40000, L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
                L"Module: modMain\r\nProcedure: LS\r\nLine Number: N\r\n\r\n"
                L"Overflow (6)"},
    };
    std::vector<int> lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.id);
        recorded_message_boxes boxes;
        try {
            LS(c.id);
            ADD_FAILURE() << "no error";
        } catch (const runtime_error& error) {
            EXPECT_EQ(65535, error.number());
        }
        ASSERT_EQ(1u, boxes.shown.size());
        const test::trap_message shown = read_trap_message(boxes.shown[0].text);
        EXPECT_EQ(c.message, shown.text);
        EXPECT_GT(shown.line, 0);
        lines.push_back(shown.line);
    }
    EXPECT_EQ(lines[0], lines[1]) << "both missing entries fail in the lookup";
    EXPECT_NE(lines[0], lines[2]) << "the overflow fails in a step of its own";
}

TEST(TextOperations, FillAndCutTheLibrarysTexts) {
    EXPECT_EQ(L"Error 5 - Not logged on returned when attempting to open a mail session",
              ParseForParameters(LS(150), {L"5", L"Not logged on"}));
    std::vector<std::wstring> pieces;
    Split(L"a\r\nb\r\n\r\nc", L"\r\n", pieces);
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), pieces);
    EXPECT_EQ(L"z", Field(L"x,y,z", L",", 3));
    EXPECT_EQ(L"fixurl", TagClass(L"fixurl:x:y"));
    EXPECT_EQ(L"x:y", TagField(L"fixurl:x:y"));
}

TEST(TextOperations, OverflowIsReportedByTheTrap) {
    recorded_message_boxes boxes;
    std::vector<std::wstring> pieces;
    EXPECT_THROW(Split(std::wstring(40000, L'a') + L",b", L",", pieces), runtime_error);
    EXPECT_THROW(Field(L"a", L",", 32768), runtime_error);
    ASSERT_EQ(2u, boxes.shown.size());
    const test::trap_message split = read_trap_message(boxes.shown[0].text);
    const test::trap_message field = read_trap_message(boxes.shown[1].text);
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modMain\r\nProcedure: Split\r\nLine Number: N\r\n\r\n"
              L"Overflow (6)",
              split.text);
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modMain\r\nProcedure: Field\r\nLine Number: N\r\n\r\n"
              L"Overflow (6)",
              field.text);
    EXPECT_GT(split.line, 0);
    EXPECT_GT(field.line, 0);
}

} // namespace
} // namespace tarquel
