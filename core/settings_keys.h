#pragma once
// Registry keys of the library's settings, formed from the company name, and the names of the
// settings an application's key holds.
#include "winservices/library_info.h"

#include <array>
#include <string_view>

namespace tarquel {

// Per-application settings below HKEY_LOCAL_MACHINE; a project's own key is this key, a
// backslash and the project name.
inline constexpr wchar_t application_settings_key[] = L"" TARQUEL_SETTINGS_KEY;

// Per-user data below HKEY_CURRENT_USER.
inline constexpr wchar_t user_settings_key[] = L"" TARQUEL_SETTINGS_KEY;

// Every setting of an application's key: the library reads no other (read_application_setting
// refuses a name that is not here), and the README's settings table, the installer's properties
// and samples/settings.reg name these, which a test holds against this table.
inline constexpr std::array<std::wstring_view, 15> application_setting_names = {
    L"Unattended",
    L"WebHelpURL",
    L"NotificationURL",
    L"ManufacturerName",
    L"EventSource",
    L"LogFile",
    L"DLLVersions",
    L"OfferRetry",
    L"ShowVariableDumpButton",
    L"WriteMiniDump",
    L"KeepUnsentReports",
    L"OfferOnlineDiagnosis",
    L"FaultReportTimeout",
    L"DefaultSupportAddress",
    L"Language",
};

} // namespace tarquel
