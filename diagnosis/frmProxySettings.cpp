/*
 * Lets the user choose between the system's proxy settings and a server and port of their own.
 * Enabling runs down a chain: the custom option enables the check box, and the check box enables
 * the server and port boxes with their labels. The entries stay in the controls and nothing is
 * saved here. OK checks them and hides the window with Cancelled false; Cancel hides it with
 * Cancelled true.
 */
#include "diagnosis/frmProxySettings.h"

#include "core/text_operations.h"
#include "resources/string_ids.h"
#include "winservices/error_trap.h"
#include "winservices/message_box.h"

namespace tarquel {

using namespace ui;

namespace {

// Strips blanks alone, not tabs: for two blanks, "ab" and one blank, first is 2 and the last kept
// position 3, hence a length of 2. The early return is needed because substr with a start of npos
// would throw.
std::wstring trimmed(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// Works on a copy. The name must match that of the frame the constructor adds, and the item's
// coordinates then count from the frame, not from the window.
design in_frame(design item) {
    item.container = L"fraCustom";
    return item;
}

} // namespace

// The numeric tags of the design have no effect: the window keeps its own texts. Labels, the
// caption option, the check box and the port box are wider than designed, so that their texts
// fit in the platform's substitute for Tahoma.
frmProxySettings::frmProxySettings() : form(LS(IDS_PROXY_SETTINGS_TITLE), 5640, 3885) {
    add({kind::shape, L"Shape1", -1, -15, -15, 7320, 885, L"", window_colour});
    design picture{kind::image, L"Image1", -1, 135, 195, 480, 480, L"", window_colour};
    picture.system_icon = IDI_INFORMATION;
    add(picture);
    add({kind::label, L"Label3", -1, 780, 60, 2400, 195, LS(IDS_PROXY_SETTINGS_TITLE),
         bold | window_colour});
    add({kind::label, L"Label4", -1, 780, 255, 4700, 585, LS(IDS_PROXY_EXPLANATION),
         word_wrap | window_colour});
    add({kind::line, L"Line3", -1, 0, 855, 7320, 15});
    add({kind::line, L"Line1", -1, 0, 870, 7320, 15, L"", highlight});
    // Index 0 is the system's settings and 1 the custom ones; the click handler and cmdOK_Click
    // ask index 1.
    optSettingsType.set(add({kind::option_button, L"optSettingsType", 0, 405, 1125, 3885, 285,
                             LS(IDS_USE_SYSTEM_OPTION)},
                            {.click = [this] { optSettingsType_Click(0); }}));
    // Designed before the frame, so that it lies above the frame's edge that it serves as the
    // caption of.
    optSettingsType.set(add({kind::option_button, L"optSettingsType", 1, 405, 1440, 2700, 285,
                             LS(IDS_USE_CUSTOM_OPTION)},
                            {.click = [this] { optSettingsType_Click(1); }}));
    // Half a line lower than designed, so that its etched top edge runs through the middle of
    // the option button that serves as its caption.
    add({kind::frame, L"fraCustom", -1, 270, 1560, 5145, 1605, L"", etched});
    // The controls in the frame start disabled to agree with Form_Load, which selects the system
    // option.
    chkUseProxy = &add(in_frame({kind::check_box, L"chkUseProxy", -1, 450, 195, 2400, 285,
                                 LS(IDS_USE_PROXY_CHECK), disabled}),
                       {.click = [this] { chkUseProxy_Click(); }});
    Label1 = &add(
        in_frame({kind::label, L"Label1", -1, 720, 555, 630, 195, LS(IDS_SERVER_LABEL), disabled}));
    txtServer = &add(in_frame(
        {kind::text_box, L"txtServer", -1, 1350, 510, 2580, 285, L"", disabled | left_to_right}));
    Label2 = &add(
        in_frame({kind::label, L"Label2", -1, 720, 915, 630, 195, LS(IDS_PORT_LABEL), disabled}));
    txtPort = &add(in_frame({kind::text_box, L"txtPort", -1, 1350, 870, 900, 285, L"80",
                             disabled | left_to_right}),
                   {.key_press = [this](int& key) { txtPort_KeyPress(key); }});
    add({kind::button, L"cmdOK", -1, 3060, 3375, 1140, 330, LS(IDS_OK), default_button},
        {.click = [this] { cmdOK_Click(); }});
    add({kind::button, L"cmdCancel", -1, 4320, 3375, 1140, 330, LS(IDS_CANCEL), cancel_button},
        {.click = [this] { cmdCancel_Click(); }});
}

void frmProxySettings::Form_Load() {
    with_error_trap(L"frmProxySettings", L"Form_Load", [&](trap_line& line) {
        line.mark();
        set_icon_none();
        optSettingsType(0).set_checked(true);
    });
}

// Calls the handler itself, so that the check box is enabled to match whether or not set_checked
// raises a click. A second run does no harm, as the handler just copies the state of the custom
// option.
void frmProxySettings::select_settings_type(int Index) {
    optSettingsType(Index).set_checked(true);
    optSettingsType_Click(Index);
}

void frmProxySettings::set_use_proxy(bool checked) {
    chkUseProxy->set_checked(checked);
    chkUseProxy_Click();
}

void frmProxySettings::optSettingsType_Click(int) {
    with_error_trap(L"frmProxySettings", L"optSettingsType_Click", [&](trap_line& line) {
        line.mark();
        chkUseProxy->set_enabled(optSettingsType(1).checked());
    });
}

void frmProxySettings::chkUseProxy_Click() {
    with_error_trap(L"frmProxySettings", L"chkUseProxy_Click", [&](trap_line& line) {
        line.mark();
        const bool use = chkUseProxy->checked();
        for (control* item : {txtServer, txtPort, Label1, Label2})
            item->set_enabled(use);
    });
}

void frmProxySettings::txtPort_KeyPress(int& KeyAscii) {
    with_error_trap(L"frmProxySettings", L"txtPort_KeyPress", [&](trap_line& line) {
        line.mark();
        // Digits, point, hyphen, backspace (8) and Enter (13) pass; another key becomes 0, which
        // drops it. So the digit 7 (55) is kept and the letter a (97) is not.
        const bool kept = (KeyAscii >= L'0' && KeyAscii <= L'9') || KeyAscii == L'.' ||
                          KeyAscii == L'-' || KeyAscii == 8 || KeyAscii == 13;
        if (!kept)
            KeyAscii = 0;
    });
}

void frmProxySettings::cmdOK_Click() {
    with_error_trap(L"frmProxySettings", L"cmdOK_Click", [&](trap_line& line) {
        line.mark();
        // The entries matter only with both the custom option and the check box on, so with the
        // system's settings an empty server is accepted. Blanks alone count as empty. The return
        // leaves the window open for correction.
        if (optSettingsType(1).checked() && chkUseProxy->checked() &&
            (trimmed(txtServer->caption()).empty() || trimmed(txtPort->caption()).empty())) {
            line.mark();
            message_box(LS(IDS_PROXY_INCOMPLETE), MB_ICONEXCLAMATION | MB_OK,
                        LS(IDS_PROXY_INCOMPLETE_TITLE));
            return;
        }
        line.mark();
        Cancelled = false;
        hide();
    });
}

void frmProxySettings::cmdCancel_Click() {
    with_error_trap(L"frmProxySettings", L"cmdCancel_Click", [&](trap_line& line) {
        line.mark();
        Cancelled = true;
        hide();
    });
}

void frmProxySettings::Form_QueryUnload(bool& cancel) {
    with_error_trap(L"frmProxySettings", L"Form_QueryUnload", [&](trap_line& line) {
        line.mark();
        // Mode 0 becomes a Cancel: the handler sets the flag and hides the window, and cancel
        // stops the unload so that the window and its entries remain. Other modes let the unload
        // go on.
        if (unload_mode() == 0) {
            cmdCancel_Click();
            cancel = true;
        }
    });
}

} // namespace tarquel
