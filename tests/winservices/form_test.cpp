#include "winservices/form.h"

#include "tests/support/recorded_message_boxes.h"
#include "tests/support/trap_message.h"
#include "winservices/runtime_error.h"
#include "winservices/screen.h"
#include "winservices/this_module.h"

#include <oleauto.h>

#include <gtest/gtest.h>

namespace tarquel::ui {
namespace {

// A form whose button handler fails the way an unexpected run-time error does.
class failing_form : public form {
  public:
    // The index -1 stands for a control outside any array; members of an array count from 0. The
    // handler captures this, so the object must stay where it is for as long as its window can
    // send clicks.
    failing_form() : form(L"Failing", 3000, 1500) {
        add({kind::button, L"cmdFail", -1, 120, 120, 1200, 375, L"Fail"},
            {.click = [this] { cmdFail_Click(); }});
    }
    // Counted before the handler raises, so a 1 proves both that the handler ran and that the
    // failure did not make it run again.
    int clicks = 0;

  private:
    void cmdFail_Click() {
        ++clicks;
        raise(11, L"Division by zero");
    }
};

TEST(FormWindowProcedure, AFailingHandlerGoesToTheErrorTrapAndNoFurther) {
    test::recorded_message_boxes boxes;
    failing_form window;
    window.load();
    ::SetErrorInfo(0, nullptr);
    // The click arrives through the window procedure; the failure must not pass out of it.
    ::SendMessageW(window(L"cmdFail").handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(1, window.clicks);
    ASSERT_EQ(1u, boxes.shown.size());
    const test::trap_message shown = test::read_trap_message(boxes.shown[0].text);
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: Form\r\nProcedure: WindowProc\r\nLine Number: N\r\n\r\n"
              L"Division by zero (11)",
              shown.text);
    EXPECT_GT(shown.line, 0) << "the window procedure's call of the handler is named";
    EXPECT_EQ(L"Application Error", boxes.shown[0].title);
    IErrorInfo* info = nullptr;
    EXPECT_EQ(S_FALSE, ::GetErrorInfo(0, &info)) << "no error info is left for nobody";
    if (info)
        info->Release();
    EXPECT_TRUE(window.loaded()) << "the window goes on";
}

// Two option arrays with a label between them, a frame whose top edge the last option lies
// over, a check box in the frame, a button and a background shape.
class options_form : public form {
  public:
    options_form() : form(L"Options", 4000, 3000) {
        // Every control that can be clicked notes its name and index.
        auto noted = [this](design item) {
            // Built before item is moved into add, and captured by value: the handler runs long
            // after this constructor's locals are gone. The first option is noted as
            // "optColour(0)", the button as "cmdOK(-1)".
            const std::wstring name = item.name + L"(" + std::to_wstring(item.index) + L")";
            add(std::move(item), {.click = [this, name] { clicked.push_back(name); }});
        };
        // Declared first but expected last in the stacking: a shape is background and must lie
        // beneath the controls, whatever its place in the design. It goes in without a click
        // handler.
        add({kind::shape, L"shpBack", -1, 0, 0, 4000, 600});
        noted({kind::option_button, L"optColour", 0, 120, 120, 1500, 285, L"Red"});
        noted({kind::option_button, L"optColour", 1, 120, 420, 1500, 285, L"Blue"});
        noted({kind::label, L"lblSize", -1, 120, 720, 1500, 195, L"Size"});
        noted({kind::option_button, L"optSize", 0, 120, 960, 1500, 285, L"Small"});
        // Runs from 1260 down to 1545 while the frame below starts at 1380, so the two overlap by
        // 165 units and their order in the stacking decides which one is on top.
        noted({kind::option_button, L"optSize", 1, 120, 1260, 1500, 285, L"Large"});
        add({kind::frame, L"fraMore", -1, 60, 1380, 3800, 1000, L"", etched});
        design more{kind::check_box, L"chkMore", -1, 120, 300, 1500, 285, L"More"};
        // Must be set before the design is added. It makes the frame, and not the form, the parent
        // of the check box's window.
        more.container = L"fraMore";
        noted(more);
        noted({kind::button, L"cmdOK", -1, 2500, 2500, 1200, 375, L"OK"});
    }
    std::vector<std::wstring> clicked;

    // The children of the form from the top of the stacking down.
    std::vector<HWND> stacking() const {
        // GW_CHILD gives the topmost child and GW_HWNDNEXT the one beneath it. The walk covers
        // direct children, so a control inside a frame does not appear in the list.
        std::vector<HWND> order;
        for (HWND child = ::GetWindow(hwnd(), GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT))
            order.push_back(child);
        return order;
    }
};

// The platform lays a word-wrapped label out in time that grows with the square of an unbroken
// text: a label's window never holds more than 4096 characters of its caption, so that layout is
// bounded whatever a caption's length (a text box keeps its whole text).
class labels_form : public form {
  public:
    labels_form() : form(L"Labels", 3000, 1500) {
        add({kind::label, L"lblLong", -1, 120, 120, 2400, 210, std::wstring(5000, L'd'),
             word_wrap | auto_size});
        add({kind::text_box, L"txtLong", -1, 120, 600, 2400, 285, L""});
    }
};

TEST(FormLabels, ALabelShowsAtMost4096CharactersOfItsCaption) {
    labels_form window;
    window.load();
    control& label = window(L"lblLong");
    control& box = window(L"txtLong");
    EXPECT_EQ(std::wstring(4096, L'd') + L"\x2026", label.caption()) << "as designed";
    const std::wstring long_text(20000000, L'x');
    label.set_caption(long_text);
    EXPECT_EQ(std::wstring(4096, L'x') + L"\x2026", label.caption());
    label.set_caption(std::wstring(4096, L'y'));
    EXPECT_EQ(std::wstring(4096, L'y'), label.caption()) << "up to the limit, all of it";
    box.set_caption(std::wstring(10000, L'z'));
    EXPECT_EQ(std::wstring(10000, L'z'), box.caption());
    window.unload();
}

TEST(FormOptionGroups, TheStackingAndTheGroupsFollowTheDesign) {
    options_form window;
    window.load();
    auto handle = [&](const wchar_t* name, int index = -1) { return window(name, index).handle(); };
    const std::vector<HWND> designed = {
        handle(L"optColour", 0), handle(L"optColour", 1), handle(L"lblSize"), handle(L"optSize", 0),
        handle(L"optSize", 1),   handle(L"fraMore"),      handle(L"cmdOK")};
    EXPECT_EQ(designed, window.stacking()) << "the frame in its place";
    EXPECT_EQ(nullptr, handle(L"shpBack")) << "a shape is drawn by the form";
    EXPECT_EQ(handle(L"fraMore"), ::GetParent(handle(L"chkMore")));
    window.show_modeless();
    // Each array is one group: the arrow keys go round it and nowhere else.
    EXPECT_EQ(handle(L"optColour", 1),
              ::GetNextDlgGroupItem(window.hwnd(), handle(L"optColour", 0), FALSE));
    EXPECT_EQ(handle(L"optColour", 0),
              ::GetNextDlgGroupItem(window.hwnd(), handle(L"optColour", 1), FALSE));
    EXPECT_EQ(handle(L"optSize", 1),
              ::GetNextDlgGroupItem(window.hwnd(), handle(L"optSize", 0), FALSE));
    EXPECT_EQ(handle(L"optSize", 0),
              ::GetNextDlgGroupItem(window.hwnd(), handle(L"optSize", 1), FALSE));
    EXPECT_EQ(handle(L"optSize", 1),
              ::GetNextDlgGroupItem(window.hwnd(), handle(L"optSize", 0), TRUE));

    window(L"optSize", 1).move_to_pixels(twips_x(240), twips_y(1260));
    EXPECT_EQ(designed, window.stacking()) << "a move keeps the stacking";
    window.unload();
}

TEST(FormOptionGroups, OneOptionOfAnArrayIsSelectedWhateverTheStacking) {
    options_form window;
    window.load();
    // As a control lifted out of its place would lie: each array's second option on top, alone
    // in a group of the system's.
    for (const wchar_t* name : {L"optColour", L"optSize"})
        ::SetWindowPos(window(name, 1).handle(), HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The rows build on each other: each gives the state of both arrays after its own click and
    // all those before it. The third row selects optSize 1, and optColour still shows the {false,
    // true} that the second row left.
    const struct {
        const wchar_t* name;
        int index;
        bool colour[2], size[2];
    } clicks[] = {
        {L"optColour", 0, {true, false}, {false, false}},
        {L"optColour", 1, {false, true}, {false, false}},
        {L"optSize", 1, {false, true}, {false, true}},
        {L"optSize", 0, {false, true}, {true, false}},
        {L"optColour", 0, {true, false}, {true, false}},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(testing::PrintToString(click.name) + " " + std::to_string(click.index));
        ::SendMessageW(window(click.name, click.index).handle(), BM_CLICK, 0, 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(click.colour[i], window(L"optColour", i).checked()) << "optColour " << i;
            EXPECT_EQ(click.size[i], window(L"optSize", i).checked()) << "optSize " << i;
        }
        EXPECT_EQ(std::wstring(click.name) + L"(" + std::to_wstring(click.index) + L")",
                  window.clicked.back());
    }
    // Five rows give five notes. Clearing the option selected before must not raise a click event
    // of its own.
    EXPECT_EQ(5u, window.clicked.size()) << "one click event for each click";
    // Selected by the program, as by a click.
    window(L"optColour", 1).set_checked(true);
    // The last row left optColour 0 and optSize 0 selected. Setting optColour 1 has to clear the
    // first and leave the second alone, though no click message was sent.
    EXPECT_FALSE(window(L"optColour", 0).checked());
    EXPECT_TRUE(window(L"optSize", 0).checked()) << "the other array keeps its option";
    window.unload();
}

// A form whose second view (a hidden frame with a label and a check box) and a hidden button
// between two shown ones are left for later, beside a background shape.
class views_form : public form {
  public:
    views_form() : form(L"Views", 4000, 3000) {
        add({kind::shape, L"shpBack", -1, 0, 0, 4000, 600});
        add({kind::label, L"lblFirst", -1, 120, 120, 1500, 195, L"First view"});
        add({kind::frame, L"fraSecond", -1, 60, 400, 3800, 1000, L"", hidden});
        design label{kind::label, L"lblSecond", -1, 120, 120, 1500, 195, L"Second view"};
        label.container = L"fraSecond";
        add(label);
        design check{kind::check_box, L"chkSecond", -1, 120, 400, 1500, 285, L"Check"};
        check.container = L"fraSecond";
        add(check);
        add({kind::button, L"cmdOne", -1, 120, 2500, 1000, 375, L"One"});
        // Disabled as well as hidden, so that the test can enable it while it has no window and
        // see the change arrive when the window is made.
        add({kind::button, L"cmdLater", -1, 1200, 2500, 1000, 375, L"Later", hidden | disabled});
        add({kind::button, L"cmdTwo", -1, 2300, 2500, 1000, 375, L"Two"});
    }
    std::vector<HWND> stacking() const {
        std::vector<HWND> order;
        for (HWND child = ::GetWindow(hwnd(), GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT))
            order.push_back(child);
        return order;
    }
};

TEST(FormViews, WhatTheFormDoesNotShowIsMadeWhenFirstShownInItsPlace) {
    views_form window;
    window.load();
    auto handle = [&](const wchar_t* name) { return window(name).handle(); };
    EXPECT_EQ(nullptr, handle(L"fraSecond"));
    EXPECT_EQ(nullptr, handle(L"lblSecond")) << "visible itself, but in a hidden frame";
    EXPECT_EQ(nullptr, handle(L"cmdLater"));
    // State set before the window is made arrives with it.
    window(L"chkSecond").set_checked(true);
    window(L"lblSecond").set_caption(L"Second view, filled");
    window(L"cmdLater").set_enabled(true);
    EXPECT_TRUE(window(L"chkSecond").checked());
    EXPECT_TRUE(window(L"cmdLater").enabled());

    window(L"cmdLater").set_visible(true);
    window(L"fraSecond").set_visible(true);
    ASSERT_NE(nullptr, handle(L"fraSecond"));
    ASSERT_NE(nullptr, handle(L"lblSecond"));
    EXPECT_EQ(handle(L"fraSecond"), ::GetParent(handle(L"chkSecond")));
    EXPECT_EQ(BST_CHECKED, ::SendMessageW(handle(L"chkSecond"), BM_GETCHECK, 0, 0));
    EXPECT_EQ(L"Second view, filled", window(L"lblSecond").caption());
    EXPECT_TRUE(::IsWindowEnabled(handle(L"cmdLater")));
    const std::vector<HWND> designed = {handle(L"lblFirst"), handle(L"fraSecond"),
                                        handle(L"cmdOne"), handle(L"cmdLater"), handle(L"cmdTwo")};
    EXPECT_EQ(designed, window.stacking()) << "each in its place of the design";
    window.unload();
    window.load();
    EXPECT_NE(nullptr, handle(L"fraSecond")) << "shown now: made with the form";
    window.unload();
}

// Lines and shapes, on the form and in a frame, with a label lying over a shape.
class decorations_form : public form {
  public:
    decorations_form() : form(L"Decorations", 4000, 3000) {
        add({kind::label, L"lblOver", -1, 120, 120, 1500, 195, L"Over the band"});
        add({kind::shape, L"shpBand", -1, 0, 0, 4000, 600, L"", window_colour});
        add({kind::line, L"lneShadow", -1, 0, 600, 4000, 15});
        add({kind::line, L"lneHighlight", -1, 0, 615, 4000, 15, L"", highlight});
        add({kind::frame, L"fraInner", -1, 60, 900, 3800, 1500});
        design bullet{kind::shape, L"shpBullet", -1, 300, 300, 300, 300, L"", dark};
        bullet.container = L"fraInner";
        add(bullet);
    }
};

// Lets the window system map and paint the windows.
void let_it_paint() {
    for (const ULONGLONG until = ::GetTickCount64() + 300; ::GetTickCount64() < until;) {
        process_pending_messages();
        ::Sleep(10);
    }
}

TEST(FormDecorations, LinesAndShapesAreDrawnByWhatHoldsThemAndGoneWhenHidden) {
    decorations_form window;
    window.load();
    window.show_modeless();
    let_it_paint();
    // The colour shown at the middle of a control's place, in its parent's window.
    auto colour = [&](const wchar_t* name) {
        const design& d = window(name).layout();
        const HWND parent = d.container.empty() ? window.hwnd() : window(d.container).handle();
        const unique_hdc dc(parent, ::GetDC(parent));
        return ::GetPixel(dc.get(), window.pixels(d.left + d.width / 2),
                          window.pixels(d.top + d.height / 2));
    };
    for (const wchar_t* name : {L"shpBand", L"lneShadow", L"lneHighlight", L"shpBullet"})
        EXPECT_EQ(nullptr, window(name).handle()) << "no window of its own";
    EXPECT_EQ(::GetSysColor(COLOR_WINDOW), colour(L"shpBand"));
    EXPECT_EQ(::GetSysColor(COLOR_BTNSHADOW), colour(L"lneShadow"));
    EXPECT_EQ(::GetSysColor(COLOR_BTNHIGHLIGHT), colour(L"lneHighlight"));
    EXPECT_EQ(::GetSysColor(COLOR_WINDOWTEXT), colour(L"shpBullet")) << "drawn by its frame";
    EXPECT_TRUE(::IsWindowVisible(window(L"lblOver").handle())) << "a label lies over a shape";
    window(L"shpBullet").set_visible(false);
    window(L"lneShadow").set_visible(false);
    let_it_paint();
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), colour(L"shpBullet"));
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), colour(L"lneShadow"));
    window(L"lneShadow").set_visible(true);
    let_it_paint();
    EXPECT_EQ(::GetSysColor(COLOR_BTNSHADOW), colour(L"lneShadow"));
    window.unload();
}

TEST(FormClasses, RegisteredOnceForTheModuleUntilTheResourcesAreReleased) {
    // GetClassInfoExW needs cbSize filled in beforehand.
    WNDCLASSEXW found{};
    found.cbSize = sizeof found;
    {
        // The form goes out of scope while loaded, with no call of unload, so its destructor has
        // to end the window.
        views_form window;
        window.load();
    }
    EXPECT_TRUE(::GetClassInfoExW(this_module(), L"TarquelForm", &found))
        << "a form's end leaves the class for the next one";
    // Called when no form is left: the system does not unregister a class that still has a window.
    release_form_resources();
    EXPECT_FALSE(::GetClassInfoExW(this_module(), L"TarquelForm", &found));
    views_form again;
    again.load();
    EXPECT_TRUE(again.loaded()) << "made again by the next load";
    EXPECT_TRUE(::GetClassInfoExW(this_module(), L"TarquelForm", &found));
}

} // namespace
} // namespace tarquel::ui
