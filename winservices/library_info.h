#pragma once
// Identity of the library: the title is the source of the errors it raises and, with the version,
// its HTTP user agent; the company name forms the registry keys and the report folder. The macros
// serve the resource script's version block as well as the code.

#define TARQUEL_COMPANY_NAME "Tarquel"
#define TARQUEL_TITLE TARQUEL_COMPANY_NAME " Error Handling Objects"
#define TARQUEL_VERSION_MAJOR 3
#define TARQUEL_VERSION_MINOR 1
#define TARQUEL_VERSION_REVISION 2
#define TARQUEL_QUOTED(number) #number
#define TARQUEL_NUMBER_TEXT(number) TARQUEL_QUOTED(number)
#define TARQUEL_VERSION_TEXT                                                                       \
    TARQUEL_NUMBER_TEXT(TARQUEL_VERSION_MAJOR)                                                     \
    "." TARQUEL_NUMBER_TEXT(TARQUEL_VERSION_MINOR) "." TARQUEL_NUMBER_TEXT(TARQUEL_VERSION_REVISION)
// The settings key below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
#define TARQUEL_SETTINGS_KEY "Software\\" TARQUEL_COMPANY_NAME "\\ErrorHandling"

#ifndef RC_INVOKED
namespace tarquel {

inline constexpr wchar_t library_title[] = L"" TARQUEL_TITLE;
inline constexpr wchar_t modCompanyName[] = L"" TARQUEL_COMPANY_NAME;
inline constexpr wchar_t library_version[] = L"" TARQUEL_VERSION_TEXT;

} // namespace tarquel
#endif
