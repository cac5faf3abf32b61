// The send-report dialog: the chosen method and the contact details it keeps.
#include "core/settings_keys.h"
#include "diagnosis/frmSendErrorReport.h"
#include "dialogs/frmError.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/diagnosis/diagnosis_windows.h"
#include "tests/support/recorded_message_boxes.h"
#include "winservices/unique_handle.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace tarquel {
namespace {

using namespace test;

// Reads through the Windows API and not through the program's own Registry class, which keeps the
// check independent of it. A missing value gives nullopt and a stored empty one gives L"", a
// difference the tests depend on. A value of another type, or one too long for the buffer, also
// gives nullopt.
std::optional<std::wstring> stored(const wchar_t* name) {
    HKEY key = HKEY_CURRENT_USER;
    wchar_t buffer[512] = {};
    // RegGetValueW counts in bytes, not characters: 512 characters of two bytes make 1024.
    DWORD size = sizeof buffer;
    if (::RegGetValueW(key, user_settings_key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer);
}

// Only Send writes the contact details to the registry. Result tells the caller what was chosen: 0
// for the three ways of leaving without sending, 2 for Send in this layout, and 1 for the online
// diagnosis in a later test.
TEST(frmSendErrorReport, EachWayOutAndWhatItKeeps) {
    enum class way { send, cancel, escape, close_box };
    const struct {
        const char* row;
        way out;
        std::int32_t result;
        bool writes;
    } rows[] = {{"Send", way::send, 2, true},
                {"Cancel", way::cancel, 0, false},
                {"Esc", way::escape, 0, false},
                {"close box", way::close_box, 0, false}};
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_CURRENT_USER_ROOT, user_settings_key);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Both values are deleted for each row, so finding one afterwards proves that this row
        // wrote it.
        registry.DeleteValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"FullName");
        registry.DeleteValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"EmailAddress");
        // The dialog fills its boxes from these shared values when it loads, so they are set
        // before load(): index 0 is the name and index 2 the notes.
        modMain().ContactFullName = L"Ann Smith";
        modMain().ContactEmailAddress = L"";
        modMain().ContactNotes = L"printing";
        frmSendErrorReport send;
        send.load();
        EXPECT_EQ(L"Ann Smith", send(L"txtField", 0).caption());
        EXPECT_EQ(L"printing", send(L"txtField", 2).caption());
        EXPECT_FALSE(send(L"optHow", 1).enabled()) << "no support address: e-mail disabled";
        EXPECT_FALSE(send(L"optHow", 1).checked());
        while_shown(
            send, [&] { send.show_modal(); },
            [&](HWND window) {
                if (row.out == way::send)
                    screenshot(window, L"frmSendErrorReport");
                switch (row.out) {
                case way::send:
                    click(control_with_text(window, L"Send").handle);
                    break;
                case way::cancel:
                    click(control_with_text(window, L"Cancel").handle);
                    break;
                // The key is posted so that it passes through the dialog's message loop like a
                // typed one; a sent message would go straight to the window procedure.
                case way::escape:
                    ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
                    break;
                // The same system command that the X in the title bar gives.
                case way::close_box:
                    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                    break;
                }
            });
        EXPECT_TRUE(send.loaded()) << "hidden, not unloaded, so that Result can be read";
        EXPECT_EQ(row.result, send.Result);
        EXPECT_EQ(row.writes, stored(L"FullName").has_value());
        if (row.writes) {
            EXPECT_EQ(L"Ann Smith", stored(L"FullName").value_or(L"?"));
            // The address is written although it is empty. The "?" keeps the two cases apart: a
            // missing value would give "?" and fail, where a default of L"" would hide it.
            EXPECT_EQ(L"", stored(L"EmailAddress").value_or(L"?"));
        }
        EXPECT_EQ(L"Ann Smith", modMain().ContactFullName.get());
        EXPECT_EQ(L"printing", modMain().ContactNotes.get());
        EXPECT_TRUE(send.unload()) << "the final unload of a hidden window goes through";
    }
    // The notes live in modMain() and outlast the dialog, so they are emptied for the tests that
    // follow.
    modMain().ContactNotes.set(L"");
}

// Without the online choice, a support address both enables the e-mail option and makes it the
// default. The test then cancels the report and checks that the main dialog does not count it as
// sent.
TEST(frmSendErrorReport, WithASupportAddressTheMainDialogOffersEmail) {
    application_settings settings({{L"DefaultSupportAddress", L"support@acme.example"}});
    ErrorRecord error = typical_error();
    // Answers the question that Don't Send raises with Yes, which lets the main dialog close and
    // show_modal() return.
    recorded_message_boxes boxes(IDYES);
    // Declared after `error` and so destroyed before it; the dialog holds only a pointer to the
    // record.
    frmError dialog;
    dialog.Error = &error;
    dialog.load();
    dialog.Initialize();
    bool offered = false;
    while_shown(
        dialog, [&] { dialog.show_modal(); },
        [&](HWND window) {
            click(control_with_text(window, L"Send Error Report...").handle);
            const HWND send = wait_for_window(L"Send Error Report", 15000);
            ASSERT_NE(nullptr, send);
            const auto controls = list_controls(send);
            const control_info* email = find_control(controls, L"Email");
            ASSERT_NE(nullptr, email);
            // Taken from the list read while the report dialog was open and checked after both
            // dialogs have closed.
            offered = email->enabled && email->checked;
            click(control_with_text(send, L"Cancel").handle);
            EXPECT_TRUE(wait_until_closed(send, 15000));
            // Cancelled: the main dialog is as it was and closes after the question.
            click(control_with_text(window, L"Don't Send").handle);
        });
    EXPECT_TRUE(offered);
    EXPECT_FALSE(dialog.pDiagnosisSent);
    // The one box is the question raised by Don't Send; cancelling the report dialog asks nothing.
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(L"Cancel", boxes.shown[0].title);
}

// Every shown control of `window` lies inside its client area, overlaps no other, and a label
// has the room its text needs.
void expect_laid_out(HWND window) {
    // A client area starts at 0,0, so its right and bottom are also its width and height.
    RECT client{};
    ::GetClientRect(window, &client);
    std::vector<std::pair<std::wstring, RECT>> shown;
    for (const control_info& item : list_controls(window)) {
        // Hidden controls are left out, as those of a layout not in use may share space with the
        // shown ones.
        if (!item.visible)
            continue;
        // GetWindowRect gives screen coordinates. They are mapped into the window's client area as
        // two points, the corners of the rectangle, to be comparable with `client`.
        RECT place{};
        ::GetWindowRect(item.handle, &place);
        ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        const std::wstring name = item.class_name + L" " + item.text;
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_TRUE(place.left >= 0 && place.top >= 0 && place.right <= client.right &&
                    place.bottom <= client.bottom)
            << "cut by the window's edge";
        if (item.class_name == L"Static" && !item.text.empty()) {
            const unique_hdc dc(item.handle, ::GetDC(item.handle));
            // A fresh device context has the system font selected, so the label's own font is put
            // in first; otherwise the height measured would be that of other text. The previous
            // font goes back before the context is released.
            const HGDIOBJ previous = ::SelectObject(
                dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(item.handle, WM_GETFONT, 0, 0)));
            // The width is fixed to the label's, and DT_CALCRECT then only measures, moving
            // `bottom` down as lines wrap. Text that wraps to two lines of 13 pixels needs 26, and
            // a label 20 high would fail.
            RECT needed{0, 0, place.right - place.left, 0};
            ::DrawTextW(dc.get(), item.text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK);
            ::SelectObject(dc.get(), previous);
            EXPECT_LE(needed.bottom, place.bottom - place.top) << "the text is cut";
        }
        // Comparing with the controls already seen covers each pair once. Edges that merely touch
        // do not count: one control ending at 50 and another starting at 50 have no common area.
        for (const auto& [other, other_place] : shown) {
            RECT common{};
            EXPECT_FALSE(::IntersectRect(&common, &place, &other_place))
                << "overlaps " << testing::PrintToString(other);
        }
        // Added after the comparison, so that a control is not tested against itself.
        shown.emplace_back(name, place);
    }
}

TEST(frmSendErrorReport, TheOnlineChoiceLaidOutWithTheContactSection) {
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_CURRENT_USER_ROOT, user_settings_key);
    modMain().ContactFullName = L"Ann Smith";
    modMain().ContactEmailAddress = L"";
    modMain().ContactNotes = L"";
    // The layout is asked for directly here; the next test covers when the main dialog asks for
    // it.
    frmSendErrorReport send(send_choices::online_diagnosis);
    send.load();
    EXPECT_TRUE(send.optHow(0).visible());
    EXPECT_TRUE(send.optHow(0).enabled());
    EXPECT_TRUE(send.optHow(0).checked()) << "the online choice is the default";
    EXPECT_TRUE(send.lblHow(0).visible());
    EXPECT_TRUE(send(L"imgSymbol", 0).visible());
    EXPECT_TRUE(send(L"cmdProxy").enabled());
    // Name, e-mail address and notes, in that order.
    for (int field = 0; field < 3; ++field)
        EXPECT_TRUE(send(L"txtField", field).enabled()) << field;
    while_shown(
        send, [&] { send.show_modal(); },
        [&](HWND window) {
            RECT client{};
            ::GetClientRect(window, &client);
            // The height is compared in pixels. At 96 dpi a pixel is 15 twips, which makes 5775
            // twips 385 pixels.
            EXPECT_GE(client.bottom, ui::twips_y(5775)) << "grown for the contact section";
            expect_laid_out(window);
            ::SendMessageW(box_after(window, L"E&mail Address:"), WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(L"ann@acme.example"));
            ::SendMessageW(box_after(window, L"Please provide as much &information as you can "
                                             L"detailing the events leading to this error:"),
                           WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Printed twice"));
            screenshot(window, L"frmSendErrorReport-online");
            click(control_with_text(window, L"Send").handle);
        });
    // Send with the online choice selected gives 1, where the layout without it gave 2.
    EXPECT_EQ(1, send.Result) << "the online diagnosis";
    EXPECT_EQ(L"ann@acme.example", modMain().ContactEmailAddress.get());
    EXPECT_EQ(L"Printed twice", modMain().ContactNotes.get());
    // The typed address reaches both modMain() and the registry, and the name is stored although
    // it was not edited.
    EXPECT_EQ(L"ann@acme.example", stored(L"EmailAddress").value_or(L"?"));
    EXPECT_EQ(L"Ann Smith", stored(L"FullName").value_or(L"?"));
    modMain().ContactNotes.set(L"");
}

// Which layout the main dialog asks for, by the producer's setting and the site.
TEST(frmSendErrorReport, TheMainDialogOffersTheOnlineChoiceOnlyWhenTheProducerDoes) {
    // The online choice needs both a site and the setting "true", in upper or lower case. "yes"
    // and "1" do not count, and neither does "True" with an empty site.
    const struct {
        const char* row;
        const wchar_t* setting; // null: missing
        const wchar_t* site;
        const wchar_t* support_address;
        bool online;
    } rows[] = {
        {"missing", nullptr, L"http://127.0.0.1:9/diagnose", L"", false},
        {"yes", L"yes", L"http://127.0.0.1:9/diagnose", L"", false},
        {"1", L"1", L"http://127.0.0.1:9/diagnose", L"", false},
        {"True without a site", L"True", L"", L"", false},
        {"TRUE", L"TRUE", L"http://127.0.0.1:9/diagnose", L"", true},
        {"true with a support address", L"true", L"http://127.0.0.1:9/diagnose",
         L"support@acme.example", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        std::map<std::wstring, std::wstring> values{
            {L"DefaultSupportAddress", row.support_address}};
        // A null setting is left out of the map altogether, which tests a missing entry and not an
        // empty one.
        if (row.setting)
            values[L"OfferOnlineDiagnosis"] = row.setting;
        application_settings settings(values);
        ErrorRecord error = typical_error();
        error.WebHelpURL = row.site;
        recorded_message_boxes boxes(IDYES);
        frmError dialog;
        dialog.Error = &error;
        dialog.load();
        dialog.Initialize();
        // Copies that outlive the report window, which is closed by the time they are checked. The
        // recorded states stay usable, but the window handles in them do not.
        std::vector<control_info> seen;
        RECT client{};
        while_shown(
            dialog, [&] { dialog.show_modal(); },
            [&](HWND window) {
                click(control_with_text(window, L"Send Error Report...").handle);
                const HWND send = wait_for_window(L"Send Error Report", 15000);
                ASSERT_NE(nullptr, send);
                seen = list_controls(send);
                ::GetClientRect(send, &client);
                click(control_with_text(send, L"Cancel").handle);
                EXPECT_TRUE(wait_until_closed(send, 15000));
                ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            });
        // The control is expected in both layouts: where the choice is not offered it is hidden,
        // disabled and unchecked, but still there.
        const control_info* online = find_control(seen, L"Online Diagnosis");
        ASSERT_NE(nullptr, online);
        EXPECT_EQ(row.online, online->visible);
        EXPECT_EQ(row.online, online->enabled);
        EXPECT_EQ(row.online, online->checked);
        const control_info* email = find_control(seen, L"Email");
        ASSERT_NE(nullptr, email);
        // Looks at the first character, which is 0 for an empty address.
        EXPECT_EQ(*row.support_address != 0, email->enabled);
        // In the last row, with both an address and the online choice, e-mail is enabled but not
        // checked.
        EXPECT_EQ(*row.support_address != 0 && !row.online, email->checked)
            << "the online choice stays the default";
        // The window grows for the contact section with the online choice alone; either layout
        // may grow a little further where a text of it needs more room than it was drawn with.
        if (row.online) {
            EXPECT_GE(client.bottom, ui::twips_y(6045));
        } else {
            EXPECT_GE(client.bottom, ui::twips_y(2295));
            // The upper limit is what tells the layouts apart, as a window grown for the contact
            // section would also pass the lower one. At 96 dpi the limits are 153 and 403 pixels.
            EXPECT_LT(client.bottom, ui::twips_y(6045)) << "no contact section";
        }
    }
}

} // namespace
} // namespace tarquel
