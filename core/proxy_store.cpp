#include "core/proxy_store.h"

#include "core/application_settings.h"
#include "core/proxy_port.h"
#include "core/settings_keys.h"
#include "winservices/text_helpers.h"

namespace tarquel {

proxy_choice load_proxy_choice() {
    proxy_choice choice;
    choice.CustomSettings = text::is_exactly_true(user_setting_text(L"CustomSettings"));
    choice.UseProxy = text::is_exactly_true(user_setting_text(L"UseProxy"));
    choice.ProxyServer = user_setting_text(L"ProxyServer");
    choice.ProxyPort = stored_proxy_port(user_setting_text(L"ProxyPort"));
    return choice;
}

void store_proxy_choice(const proxy_choice& choice) {
    Registry& registry = modMain().registry();
    const auto store = [&](const wchar_t* name, const std::wstring& value) {
        registry.SetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, name, value, REG_SZ_TYPE);
    };
    // These spellings must match the word that loading tests for; "true" would read back as false.
    const auto word = [](bool value) { return std::wstring(value ? L"True" : L"False"); };
    store(L"CustomSettings", word(choice.CustomSettings));
    store(L"UseProxy", word(choice.UseProxy));
    store(L"ProxyServer", choice.ProxyServer);
    // A port of 0 is written as "0" but loads again as 80.
    store(L"ProxyPort", std::to_wstring(choice.ProxyPort));
}

} // namespace tarquel
