#include "diagnosis/proxy_settings.h"

#include "core/modMain.h"
#include "core/proxy_port.h"
#include "core/proxy_store.h"
#include "winservices/error_trap.h"

namespace tarquel {

void ShowProxySettings(HWND owner) {
    with_error_trap(L"modMain", L"ShowProxySettings", [&](int& line) {
        line = 1;
        frmProxySettings dialog;
        dialog.load();
        line = 2;
        LoadProxySettings(dialog);
        line = 3;
        dialog.show_modal(owner);
        line = 4;
        if (!dialog.Cancelled)
            SaveProxySettings(dialog);
        line = 5;
        dialog.unload();
    });
}

void LoadProxySettings(frmProxySettings& Dialog) {
    with_error_trap(L"modMain", L"LoadProxySettings", [&](int& line) {
        line = 1;
        const proxy_choice choice = load_proxy_choice();
        modMain().ProxyChoice.set(choice);
        line = 5;
        Dialog.select_settings_type(choice.CustomSettings ? 1 : 0);
        line = 6;
        Dialog.set_use_proxy(choice.UseProxy);
        line = 7;
        Dialog(L"txtServer").set_caption(choice.ProxyServer);
        Dialog(L"txtPort").set_caption(std::to_wstring(choice.ProxyPort));
    });
}

void SaveProxySettings(frmProxySettings& Dialog) {
    with_error_trap(L"modMain", L"SaveProxySettings", [&](int& line) {
        line = 1;
        // Taken whole: another apartment's diagnosis reads the choice meanwhile.
        proxy_choice choice;
        choice.CustomSettings = Dialog(L"optSettingsType", 1).checked();
        line = 2;
        choice.UseProxy = Dialog(L"chkUseProxy").checked();
        line = 3;
        choice.ProxyServer = Dialog(L"txtServer").caption();
        line = 4;
        choice.ProxyPort = typed_proxy_port(Dialog(L"txtPort").caption());
        modMain().ProxyChoice.set(choice);
        line = 5;
        store_proxy_choice(choice);
    });
}

} // namespace tarquel
