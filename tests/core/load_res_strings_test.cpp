/*
 * Checks how LoadResStrings swaps the design texts of a form and its controls for resource strings
 * chosen by number. tagged_form supplies controls whose tags are whole numbers, a fraction or
 * plain words, and each test picks the tag of the form itself. One test loads the same window
 * twice and expects equal results; the other asks for a number that has no entry and expects a
 * runtime_error after a message box.
 */
#include "core/load_res_strings.h"

#include "tests/support/recorded_message_boxes.h"
#include "winservices/runtime_error.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

class tagged_form : public ui::form {
  public:
    explicit tagged_form(const wchar_t* tag) : form(L"Design title", 3000, 2000, tag) {
        add({ui::kind::label, L"lblNumeric", -1, 0, 0, 2000, 200, L"design", 0, L" 124 "});
        add({ui::kind::button, L"cmdRounded", -1, 0, 300, 1000, 300, L"design", 0, L"114.5"});
        add({ui::kind::label, L"lblWords", -1, 0, 700, 2000, 200, L"design", 0, L"not a number"});
        add({ui::kind::line, L"lneTagged", -1, 0, 1000, 2000, 15, L"", 0, L"125"});
        add({ui::kind::timer, L"tmrTagged", -1, 0, 0, 0, 0, L"", 0, L"126"});
    }
};

TEST(LoadResStrings, TakesCaptionsAndToolTipsFromNumericTags) {
    tagged_form window(L"125");
    window.load();
    // Here the tool tip's own text is the number, apart from the tag: 113 is replaced although
    // this label's tag is no number, while "tip" stays.
    window(L"lblWords").set_tool_tip(L"113");
    window(L"lblNumeric").set_tool_tip(L"tip");
    // The second pass finds the same tags and so the same captions, but the tool tip is by now
    // ordinary text and must survive being read again.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        LoadResStrings(window);
        EXPECT_EQ(L"Variable contents", window.caption());
        EXPECT_EQ(L"This form displays the contents of any local, module and global variables and "
                  L"parameters "
                  L"at the point the run-time error occured.",
                  window(L"lblNumeric").caption());
        EXPECT_EQ(L"Recommended Actions", window(L"cmdRounded").caption()) << "114.5 rounds to 114";
        EXPECT_EQ(L"design", window(L"lblWords").caption());
        EXPECT_EQ(L"What is known about this error", window(L"lblWords").tool_tip());
        EXPECT_EQ(L"tip", window(L"lblNumeric").tool_tip());
        EXPECT_EQ(L"", window(L"lneTagged").caption()) << "lines pass without a caption";
        EXPECT_EQ(L" 124 ", window(L"lblNumeric").tag()) << "tags stay as they are";
    }
}

TEST(LoadResStrings, AMissingEntryGoesToTheTrap) {
    // 30000 still fits in sixteen bits, so the failure comes from the lookup and not from reading
    // the tag.
    tagged_form window(L"30000");
    window.load();
    test::recorded_message_boxes boxes;
    try {
        LoadResStrings(window);
        ADD_FAILURE() << "nothing raised";
    } catch (const runtime_error& error) {
        EXPECT_EQ(65535, error.number());
    }
    // This has to stop the test when nothing was shown, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(L"Application Error", boxes.shown.back().title);
    // The failed lookup must leave the design caption in place.
    EXPECT_EQ(L"Design title", window.caption());
}

} // namespace
} // namespace tarquel
