#pragma once
// Registry keys of the library's settings, formed from the company name.

namespace tarquel {

// Per-application settings below HKEY_LOCAL_MACHINE; a project's own key is this key, a
// backslash and the project name.
inline constexpr wchar_t application_settings_key[] = L"Software\\Tarquel\\ErrorHandling";

// Per-user data below HKEY_CURRENT_USER.
inline constexpr wchar_t user_settings_key[] = L"Software\\Tarquel\\ErrorHandling";

} // namespace tarquel
