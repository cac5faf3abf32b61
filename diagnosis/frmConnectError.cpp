/*
 * Builds the window shown after a failed fetch and turns its buttons into an answer. Retry and
 * Cancel set Cancelled and then hide the window, so the flag is settled by the time it disappears.
 * The proxy button opens the proxy settings and leaves both the flag and this window as they are.
 */
#include "diagnosis/frmConnectError.h"

#include "core/load_res_strings.h"
#include "core/text_operations.h"
#include "diagnosis/proxy_settings.h"
#include "resources/string_ids.h"
#include "winservices/error_trap.h"

namespace tarquel {

using namespace ui;

frmConnectError::frmConnectError()
    : form(L"title", 6000, 1680, std::to_wstring(IDS_CONNECT_ERROR_TITLE)) {
    design picture{kind::image, L"Image1", -1, 225, 225, 480, 480};
    picture.system_icon = IDI_WARNING;
    add(picture);
    // The pointer kept here is what both MessageText methods work on.
    lblCaption = &add({kind::label, L"lblCaption", -1, 945, 225, 4740, 720, L"connection error",
                       centred | word_wrap, std::to_wstring(IDS_CONNECT_ERROR_MESSAGE)});
    // The buttons have no tags: their captions are given here, in the dialog's language.
    add({kind::button, L"cmdRetry", -1, 1170, 1170, 1140, 330, LS(IDS_RETRY_BUTTON),
         default_button},
        {.click = [this] { cmdRetry_Click(); }});
    add({kind::button, L"cmdProxySettings", -1, 2430, 1170, 1140, 330, LS(IDS_PROXY_BUTTON)},
        {.click = [this] { cmdProxySettings_Click(); }});
    add({kind::button, L"cmdCancel", -1, 3690, 1170, 1140, 330, LS(IDS_CANCEL), cancel_button},
        {.click = [this] { cmdCancel_Click(); }});
}

void frmConnectError::MessageText(const std::wstring& value) { lblCaption->set_caption(value); }

std::wstring frmConnectError::MessageText() { return lblCaption->caption(); }

void frmConnectError::Form_Load() {
    with_error_trap(L"frmConnectError", L"Form_Load", [&](trap_line& line) {
        line.mark();
        set_icon_none();
        line.mark();
        LoadResStrings(*this);
    });
}

void frmConnectError::cmdRetry_Click() {
    with_error_trap(L"frmConnectError", L"cmdRetry_Click", [&](trap_line& line) {
        line.mark();
        // Set even though it starts false: an earlier Cancel on the same object would otherwise
        // still stand.
        Cancelled = false;
        hide();
    });
}

void frmConnectError::cmdCancel_Click() {
    with_error_trap(L"frmConnectError", L"cmdCancel_Click", [&](trap_line& line) {
        line.mark();
        Cancelled = true;
        hide();
    });
}

void frmConnectError::cmdProxySettings_Click() {
    with_error_trap(L"frmConnectError", L"cmdProxySettings_Click", [&](trap_line& line) {
        line.mark();
        // No retry follows by itself: the user still has to press Retry, and exchange_diagnosis
        // then reads the proxy choice anew.
        ShowProxySettings(hwnd());
    });
}

} // namespace tarquel
