#include "diagnosis/frmSendErrorReport.h"

#include "core/modMain.h"
#include "core/settings_keys.h"
#include "core/text_operations.h"
#include "resources/string_ids.h"
#include "diagnosis/proxy_settings.h"
#include "winservices/error_trap.h"
#include "winservices/screen.h"

namespace tarquel {

using namespace ui;

namespace {

// The two layouts, in twips. E-mail only: the online choice lies right of the client area and the
// contact section below it. Online diagnosis: both choices in one column with room for three
// lines of explanation each, and the contact section below them.
struct send_layout {
    bool online;
    int height;      // of the client area
    int online_top;  // optHow(0) and imgSymbol(0); lblHow(0) 315 below
    int online_left; // imgSymbol(0); the option 315 and its explanation 585 further right
    int email_top;   // optHow(1) and imgSymbol(1); lblHow(1) 315 below
    int explanation_height;
    int contact_shift; // added to the designed tops of the contact section
};

constexpr send_layout email_only_layout{false, 2295, 1500, 5115, 540, 390, 0};
constexpr send_layout online_layout{true, 6045, 540, 225, 1530, 585, 270};

const send_layout& layout_of(send_choices choices) {
    return choices == send_choices::online_diagnosis ? online_layout : email_only_layout;
}

} // namespace

frmSendErrorReport::frmSendErrorReport(send_choices choices)
    : form(LS(IDS_SEND_REPORT_TITLE), 6720, layout_of(choices).height), choices_(choices) {
    const send_layout& at = layout_of(choices);
    // Off: hidden and disabled in the e-mail-only layout, shown and working in the online one.
    const unsigned online_off = at.online ? 0u : unsigned{hidden | disabled};
    const unsigned contact_off = at.online ? 0u : unsigned{disabled};
    const int y = at.contact_shift;
    // Tab order as designed. The contact section's labels are wider than their texts need in
    // Tahoma, so that the fonts that stand in for it do not cut them.
    add({kind::label, L"lblHdr", 0, 225, 165, 3225, 195, LS(IDS_HOW_TO_SEND), auto_size});
    optHow.set(add({kind::option_button, L"optHow", 0, at.online_left + 315, at.online_top, 2130,
                    285, LS(IDS_ONLINE_DIAGNOSIS), online_off}));
    lblHow.set(add({kind::label, L"lblHow", 0, at.online_left + 585, at.online_top + 315, 4155,
                    at.explanation_height, LS(IDS_ONLINE_EXPLANATION), online_off | word_wrap}));
    optHow.set(add({kind::option_button, L"optHow", 1, 540, at.email_top, 2130, 285,
                    LS(IDS_EMAIL_OPTION), disabled}));
    lblHow.set(add({kind::label, L"lblHow", 1, 810, at.email_top + 315, 4155, at.explanation_height,
                    LS(IDS_EMAIL_EXPLANATION), disabled | word_wrap | auto_size}));
    add({kind::label, L"lblHdr", 6, 225, 2340 + y, 1800, 195, LS(IDS_OPTIONAL_INFORMATION)});
    add({kind::line, L"lneShadow", 1, 2115, 2430 + y, 2835, 15});
    add({kind::line, L"lneHighlight", 1, 2115, 2445 + y, 2835, 15, L"", highlight});
    add({kind::label, L"lblHdr", 1, 960, 2700 + y, 1305, 195, LS(IDS_YOUR_NAME)});
    txtField.set(add({kind::text_box, L"txtField", 0, 2310, 2655 + y, 2700, 285, L"", contact_off},
                     {.got_focus = [this] { txtField_GotFocus(0); }}));
    add({kind::label, L"lblHdr", 2, 960, 3105 + y, 1305, 195, LS(IDS_EMAIL_ADDRESS_LABEL)});
    txtField.set(add({kind::text_box, L"txtField", 1, 2310, 3060 + y, 2700, 285, L"",
                      contact_off | left_to_right},
                     {.got_focus = [this] { txtField_GotFocus(1); }}));
    add({kind::label, L"lblHdr", 3, 450, 3600 + y, 4560, 390, LS(IDS_EVENTS_LABEL), word_wrap});
    txtField.set(add({kind::text_box, L"txtField", 2, 450, 4005 + y, 4560, 1545, L"",
                      contact_off | multi_line | vertical_scroll_bar},
                     {.got_focus = [this] { txtField_GotFocus(2); }}));
    add({kind::button, L"cmdSend", -1, 5400, 165, 1140, 330, LS(IDS_SEND_BUTTON), default_button},
        {.click = [this] { cmdSend_Click(); }});
    add({kind::button, L"cmdCancel", -1, 5400, 570, 1140, 330, LS(IDS_CANCEL), cancel_button},
        {.click = [this] { cmdCancel_Click(); }});
    add({kind::button, L"cmdProxy", -1, 5400, 1110, 1140, 330, LS(IDS_PROXY_BUTTON),
         at.online ? 0u : unsigned{disabled}},
        {.click = [this] { cmdProxy_Click(); }});
    design symbol{kind::image, L"imgSymbol", 1, 225, at.email_top, 240, 240};
    symbol.system_icon = IDI_INFORMATION;
    add(symbol);
    symbol.index = 0;
    symbol.left = at.online_left;
    symbol.top = at.online_top;
    symbol.options = at.online ? 0u : unsigned{hidden};
    symbol.system_icon = IDI_QUESTION;
    add(symbol);
    design user{kind::image, L"imgUser", -1, 405, 2745 + y, 480, 480};
    user.system_icon = IDI_APPLICATION;
    add(user);
}

void frmSendErrorReport::Form_Load() {
    with_error_trap(L"frmSendErrorReport", L"Form_Load", [&](trap_line& line) {
        line.mark();
        set_icon_none();
        line.mark();
        txtField(0).set_caption(modMain().ContactFullName);
        txtField(1).set_caption(modMain().ContactEmailAddress);
        txtField(2).set_caption(modMain().ContactNotes);
        line.mark();
        if (choices_ == send_choices::online_diagnosis)
            optHow(0).set_checked(true);
    });
}

void frmSendErrorReport::Form_Activate() {
    with_error_trap(L"frmSendErrorReport", L"Form_Activate", [&](trap_line& line) {
        line.mark();
        if (activated_)
            return;
        activated_ = true;
        set_wait_cursor(false);
    });
}

void frmSendErrorReport::txtField_GotFocus(int Index) {
    // Selecting the text only helps typing over it; a failure here is of no consequence.
    try {
        control& field = txtField(Index);
        // Covers the whole text: "Anna" gives select(0, 4), and an empty box gives select(0, 0).
        field.select(0, static_cast<int>(field.caption().size()));
    } catch (...) {
    }
}

void frmSendErrorReport::cmdSend_Click() {
    with_error_trap(L"frmSendErrorReport", L"cmdSend_Click", [&](trap_line& line) {
        line.mark();
        MainModule& state = modMain();
        state.ContactFullName = txtField(0).caption();
        state.ContactEmailAddress = txtField(1).caption();
        state.ContactNotes = txtField(2).caption();
        line.mark();
        Registry& registry = state.registry();
        registry.SetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"FullName",
                             state.ContactFullName, REG_SZ_TYPE);
        registry.SetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"EmailAddress",
                             state.ContactEmailAddress, REG_SZ_TYPE);
        line.mark();
        Result = optHow(0).checked() ? 1 : 2;
        line.mark();
        unload();
    });
}

void frmSendErrorReport::cmdCancel_Click() {
    with_error_trap(L"frmSendErrorReport", L"cmdCancel_Click", [&](trap_line& line) {
        line.mark();
        unload();
    });
}

void frmSendErrorReport::cmdProxy_Click() {
    with_error_trap(L"frmSendErrorReport", L"cmdProxy_Click", [&](trap_line& line) {
        line.mark();
        ShowProxySettings(hwnd());
    });
}

void frmSendErrorReport::Form_QueryUnload(bool& cancel) {
    with_error_trap(L"frmSendErrorReport", L"Form_QueryUnload", [&](trap_line& line) {
        line.mark();
        // Hiding ends the modal display and keeps Result for the main dialog; the main dialog's
        // own unload afterwards goes through.
        if (visible()) {
            cancel = true;
            hide();
        }
    });
}

} // namespace tarquel
