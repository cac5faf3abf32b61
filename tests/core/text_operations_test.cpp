#include "core/text_operations.h"
#include "resources/string_ids.h"

#include "tests/support/recorded_message_boxes.h"
#include "winservices/runtime_error.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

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

TEST(LS, MissingEntryOrOverflowGoesToTheTrap) {
    const struct {
        std::int32_t id;
        const wchar_t* message;
    } cases[] = {
        {100, L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modMain\r\nProcedure: LS\r\nLine Number: 2\r\n\r\n"
              L"Resource with identifier '100' not found (326)"},
        {232, L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modMain\r\nProcedure: LS\r\nLine Number: 2\r\n\r\n"
              L"Resource with identifier '232' not found (326)"},
        {40000, L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
                L"Module: modMain\r\nProcedure: LS\r\nLine Number: 1\r\n\r\n"
                L"Overflow (6)"},
    };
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
        EXPECT_EQ(c.message, boxes.shown[0].text);
    }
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
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modMain\r\nProcedure: Split\r\nLine Number: 1\r\n\r\n"
              L"Overflow (6)",
              boxes.shown[0].text);
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: modMain\r\nProcedure: Field\r\nLine Number: 1\r\n\r\n"
              L"Overflow (6)",
              boxes.shown[1].text);
}

} // namespace
} // namespace tarquel
