#include "diagnosis/proxy_settings.h"

#include "core/modMain.h"
#include "core/proxy_port.h"
#include "core/proxy_store.h"
#include "winservices/error_trap.h"

namespace tarquel {

void ShowProxySettings(HWND owner) {
    with_error_trap(L"modMain", L"ShowProxySettings", [&](trap_line& line) {
        line.mark();
        frmProxySettings dialog;
        dialog.load();
        line.mark();
        LoadProxySettings(dialog);
        line.mark();
        dialog.show_modal(owner);
        line.mark();
        if (!dialog.Cancelled)
            SaveProxySettings(dialog);
        line.mark();
        dialog.unload();
    });
}

void LoadProxySettings(frmProxySettings& Dialog) {
    with_error_trap(L"modMain", L"LoadProxySettings", [&](trap_line& line) {
        line.mark();
        const proxy_choice choice = load_proxy_choice();
        modMain().ProxyChoice.set(choice);
        line.mark();
        Dialog.select_settings_type(choice.CustomSettings ? 1 : 0);
        line.mark();
        Dialog.set_use_proxy(choice.UseProxy);
        line.mark();
        Dialog(L"txtServer").set_caption(choice.ProxyServer);
        Dialog(L"txtPort").set_caption(std::to_wstring(choice.ProxyPort));
    });
}

void SaveProxySettings(frmProxySettings& Dialog) {
    with_error_trap(L"modMain", L"SaveProxySettings", [&](trap_line& line) {
        line.mark();
        // Taken whole: another apartment's diagnosis reads the choice meanwhile.
        proxy_choice choice;
        choice.CustomSettings = Dialog(L"optSettingsType", 1).checked();
        line.mark();
        choice.UseProxy = Dialog(L"chkUseProxy").checked();
        line.mark();
        choice.ProxyServer = Dialog(L"txtServer").caption();
        line.mark();
        choice.ProxyPort = typed_proxy_port(Dialog(L"txtPort").caption());
        modMain().ProxyChoice.set(choice);
        line.mark();
        store_proxy_choice(choice);
    });
}

} // namespace tarquel
