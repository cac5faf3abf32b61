/*
 * Lets the user pick how a report is sent and carries the contact details between the shared state
 * and the text boxes. Form_Load fills the boxes from modMain(), and Send writes them back, stores
 * the name and address in the registry and sets Result. Send and Cancel both finish with unload(),
 * which Form_QueryUnload turns into hiding while the window is visible, so the caller can still
 * read Result afterwards.
 */
#include "diagnosis/frmSendErrorReport.h"

#include "core/modMain.h"
#include "core/settings_keys.h"
#include "diagnosis/proxy_settings.h"
#include "winservices/error_trap.h"
#include "winservices/screen.h"

namespace tarquel {

using namespace ui;

frmSendErrorReport::frmSendErrorReport() : form(L"Send Error Report", 6720, 2295) {
    // Tab order as designed; the contact section lies below the client area.
    add({kind::label, L"lblHdr", 0, 225, 165, 3225, 195,
         L"How would you like to send this error report?", auto_size});
    // Both choices start disabled and this one hidden as well. No method of the class enables
    // them; optHow and lblHow are public so that the code showing the form can offer the methods
    // that apply.
    optHow.set(add({kind::option_button, L"optHow", 0, 5430, 1500, 2130, 285, L"&Online Diagnosis",
                    hidden | disabled}));
    lblHow.set(
        add({kind::label, L"lblHow", 0, 5700, 1815, 4155, 390,
             L"The error reported will be logged with our server, and will automatically query for "
             L"diagnosis or fix information.",
             hidden | disabled | word_wrap}));
    optHow.set(add({kind::option_button, L"optHow", 1, 540, 540, 2130, 285, L"&Email", disabled}));
    lblHow.set(
        add({kind::label, L"lblHow", 1, 810, 855, 4155, 390,
             L"Send the error report via the email client installed on your computer. No diagnosis "
             L"information will be available.",
             disabled | word_wrap | auto_size}));
    add({kind::label, L"lblHdr", 6, 225, 2340, 1455, 195, L"Optional information"});
    add({kind::line, L"lneShadow", 1, 1755, 2430, 3195, 15});
    add({kind::line, L"lneHighlight", 1, 1755, 2445, 3195, 15, L"", highlight});
    add({kind::label, L"lblHdr", 1, 1035, 2700, 825, 195, L"Your &name:"});
    // The contact boxes are disabled because they lie out of sight, here at 2655 in a window 2295
    // high; otherwise the Tab key could move the focus to a box the user cannot see.
    txtField.set(add({kind::text_box, L"txtField", 0, 2205, 2655, 2805, 285, L"", disabled},
                     {.got_focus = [this] { txtField_GotFocus(0); }}));
    add({kind::label, L"lblHdr", 2, 1035, 3105, 1050, 195, L"E&mail Address:"});
    txtField.set(add({kind::text_box, L"txtField", 1, 2205, 3060, 2805, 285, L"", disabled},
                     {.got_focus = [this] { txtField_GotFocus(1); }}));
    add({kind::label, L"lblHdr", 3, 450, 3600, 3330, 390,
         L"Please provide as much &information as you can detailing the events leading to this "
         L"error:",
         word_wrap});
    txtField.set(add({kind::text_box, L"txtField", 2, 450, 4005, 4560, 1545, L"",
                      disabled | multi_line | vertical_scroll_bar},
                     {.got_focus = [this] { txtField_GotFocus(2); }}));
    add({kind::button, L"cmdSend", -1, 5400, 165, 1140, 330, L"&Send", default_button},
        {.click = [this] { cmdSend_Click(); }});
    add({kind::button, L"cmdCancel", -1, 5400, 570, 1140, 330, L"Cancel", cancel_button},
        {.click = [this] { cmdCancel_Click(); }});
    // Starts disabled, and nothing in this class enables it.
    add({kind::button, L"cmdProxy", -1, 5400, 1110, 1140, 330, L"&Proxy...", disabled},
        {.click = [this] { cmdProxy_Click(); }});
    design symbol{kind::image, L"imgSymbol", 1, 225, 540, 240, 240};
    symbol.system_icon = IDI_INFORMATION;
    add(symbol);
    // The same design is changed and added again for the second symbol, so whatever differs must
    // be set here; the size of 240 by 240 carries over.
    symbol.index = 0;
    symbol.left = 5115;
    symbol.top = 1500;
    symbol.options = hidden;
    symbol.system_icon = IDI_QUESTION;
    add(symbol);
    design user{kind::image, L"imgUser", -1, 405, 2745, 480, 480};
    user.system_icon = IDI_APPLICATION;
    add(user);
}

void frmSendErrorReport::Form_Load() {
    with_error_trap(L"frmSendErrorReport", L"Form_Load", [&](int& line) {
        line = 1;
        set_icon_none();
        line = 2;
        // Needed even while the boxes are out of sight: Send copies them back, and boxes left
        // empty would wipe the details already held.
        txtField(0).set_caption(modMain().ContactFullName);
        txtField(1).set_caption(modMain().ContactEmailAddress);
        txtField(2).set_caption(modMain().ContactNotes);
    });
}

void frmSendErrorReport::Form_Activate() {
    with_error_trap(L"frmSendErrorReport", L"Form_Activate", [&](int& line) {
        line = 1;
        // A window is activated again whenever the user returns to it. Only the first time may
        // reset the cursor, or a wait cursor set later would be lost.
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
    with_error_trap(L"frmSendErrorReport", L"cmdSend_Click", [&](int& line) {
        line = 1;
        MainModule& state = modMain();
        // The shared state is updated before the registry, so the details serve later errors in
        // this process even if storing them fails.
        state.ContactFullName = txtField(0).caption();
        state.ContactEmailAddress = txtField(1).caption();
        state.ContactNotes = txtField(2).caption();
        line = 2;
        Registry& registry = state.registry();
        // Only the name and address are stored for the user; the notes stay in memory.
        registry.SetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"FullName",
                             state.ContactFullName, REG_SZ_TYPE);
        registry.SetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"EmailAddress",
                             state.ContactEmailAddress, REG_SZ_TYPE);
        line = 3;
        // Must come before unload(), which hides the window and hands control back to the caller.
        // Option 0 gives 1; anything else gives 2, even if neither button is checked.
        Result = optHow(0).checked() ? 1 : 2;
        line = 4;
        unload();
    });
}

// Leaves Result alone, so the 0 it was constructed with tells the caller that no method was
// chosen.
void frmSendErrorReport::cmdCancel_Click() {
    with_error_trap(L"frmSendErrorReport", L"cmdCancel_Click", [&](int& line) {
        line = 1;
        unload();
    });
}

void frmSendErrorReport::cmdProxy_Click() {
    with_error_trap(L"frmSendErrorReport", L"cmdProxy_Click", [&](int& line) {
        line = 1;
        // This window becomes the owner, so the proxy dialog is modal over it. Nothing is
        // returned: the choice ends up in modMain().ProxyChoice.
        ShowProxySettings(hwnd());
    });
}

void frmSendErrorReport::Form_QueryUnload(bool& cancel) {
    with_error_trap(L"frmSendErrorReport", L"Form_QueryUnload", [&](int& line) {
        line = 1;
        // Hiding ends the modal display and keeps Result for the main dialog; the main dialog's
        // own unload afterwards goes through.
        if (visible()) {
            // Refuses this unload whatever caused it, so the close box ends the same way as
            // Cancel.
            cancel = true;
            hide();
        }
    });
}

} // namespace tarquel
