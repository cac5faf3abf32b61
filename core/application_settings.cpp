#include "core/application_settings.h"

#include "core/modMain.h"
#include "core/settings_keys.h"
#include "winservices/environment.h"
#include "winservices/runtime_error.h"
#include "winservices/text_helpers.h"

#include <algorithm>

namespace tarquel {

std::wstring settings_key_of(const std::wstring& project) {
    const std::wstring project_key = std::wstring(application_settings_key) + L"\\" + project;
    return modMain().registry().DoesKeyExist(HKEY_LOCAL_MACHINE_ROOT, project_key)
               ? project_key
               : std::wstring(application_settings_key);
}

namespace {

application_setting read_setting(std::int32_t root, const std::wstring& key, const wchar_t* name) {
    const std::optional<stored_value> value =
        modMain().registry().read_stored_value(root, key, name);
    if (!value)
        return {};
    switch (value->type) {
    case REG_SZ_TYPE:
        return {value->text};
    case REG_EXPAND_SZ_TYPE:
        // As the system's own readers take such a value: "%ProgramData%\Orders\errors.log".
        if (std::optional<std::wstring> expanded = expand_environment_strings(value->text))
            return {std::move(*expanded)};
        return {{}, true};
    default:
        // A number would be taken for its digits ("1" as a file in the host's current folder),
        // a list or bytes for nothing; neither is what the installation meant.
        return {{}, true};
    }
}

} // namespace

application_setting read_application_setting(const std::wstring& RootKey, const wchar_t* name) {
    // A setting read here and missing from the table would be one no installer writes and no
    // producer finds described.
    if (std::find(application_setting_names.begin(), application_setting_names.end(), name) ==
        application_setting_names.end())
        raise(error_number::invalid_argument,
              L"Invalid procedure call or argument: no setting is named " + std::wstring(name));
    return read_setting(HKEY_LOCAL_MACHINE_ROOT, RootKey, name);
}

std::wstring user_setting_text(const wchar_t* name) {
    return read_setting(HKEY_CURRENT_USER_ROOT, user_settings_key, name).text;
}

std::wstring application_setting_text(const std::wstring& RootKey, const wchar_t* name) {
    return read_application_setting(RootKey, name).text;
}

bool application_switch(const std::wstring& RootKey, const wchar_t* name) {
    Registry& registry = modMain().registry();
    const std::optional<stored_value> value =
        registry.read_stored_value(HKEY_LOCAL_MACHINE_ROOT, RootKey, name);
    if (value && value->type == REG_DWORD_TYPE)
        return registry.GetKeyValue(HKEY_LOCAL_MACHINE_ROOT, RootKey, name) == L"1";
    return text::is_one_or_true(application_setting_text(RootKey, name));
}

std::wstring application_setting_location(const std::wstring& RootKey, const wchar_t* name) {
    return L"HKEY_LOCAL_MACHINE\\" + RootKey + L"\\" + name;
}

} // namespace tarquel
