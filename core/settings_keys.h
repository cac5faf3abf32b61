#pragma once
// Registry keys of the library's settings, formed from the company name.
#include "winservices/library_info.h"

namespace tarquel {

// Per-application settings below HKEY_LOCAL_MACHINE; a project's own key is this key, a
// backslash and the project name.
inline constexpr wchar_t application_settings_key[] = L"" TARQUEL_SETTINGS_KEY;

// Per-user data below HKEY_CURRENT_USER.
inline constexpr wchar_t user_settings_key[] = L"" TARQUEL_SETTINGS_KEY;

} // namespace tarquel
