#pragma once
// The application's settings, string values below its settings key (`RootKey`, under
// HKEY_LOCAL_MACHINE), with one rule for every one of them: REG_SZ is taken up to its first NUL and
// REG_EXPAND_SZ with its environment variables expanded; a missing value is empty; a value of
// any other type (a number, a list, bytes), or an expandable one that cannot be expanded, is of
// the wrong type and holds no text.
#include <string>

namespace tarquel {

struct application_setting {
    std::wstring text;
    bool wrong_type = false;
};

// The key that holds the settings of `project`: its own below the shared key when that exists,
// otherwise the shared key, for every value alike.
std::wstring settings_key_of(const std::wstring& project);

// Reads one setting; registry failures read as a missing value. Runs under the registry's
// standard procedure error trap. A `name` that is not in application_setting_names raises error 5.
application_setting read_application_setting(const std::wstring& RootKey, const wchar_t* name);

// The setting's text: a value of the wrong type counts as a missing one.
std::wstring application_setting_text(const std::wstring& RootKey, const wchar_t* name);

// The text of the current user's value `name` below HKEY_CURRENT_USER's settings key, read by
// the same rule (an address stored as a number is no address): a value of the wrong type counts
// as a missing one. Runs under the registry's standard procedure error trap.
std::wstring user_setting_text(const wchar_t* name);

// A switch of the error dialog: on for the text "1" or "true" in any case, or for the number 1,
// which installers write as often as the text.
bool application_switch(const std::wstring& RootKey, const wchar_t* name);

// Where an administrator finds the setting: "HKEY_LOCAL_MACHINE\", `RootKey`, "\", `name`.
std::wstring application_setting_location(const std::wstring& RootKey, const wchar_t* name);

} // namespace tarquel
