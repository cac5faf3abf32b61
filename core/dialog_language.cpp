/*
 * Picks the language in which an application's dialogs speak. The setting is read first, and only
 * "auto" asks Windows, whose language names are gathered into one list and tried in order. Every
 * path without a match ends in English, so callers need no check for a missing language.
 */
#include "core/dialog_language.h"

#include "core/application_settings.h"
#include "winservices/module_function.h"
#include "winservices/text_helpers.h"

#include <windows.h>

#include <vector>

namespace tarquel {

namespace {

// The thread's preferred UI languages by name, most preferred first; empty where the system
// cannot tell them (before Windows Vista).
std::vector<std::wstring> preferred_ui_languages() {
    using get_languages = BOOL(WINAPI*)(DWORD, PULONG, PZZWSTR, PULONG);
    const auto get = find_function<get_languages>(::GetModuleHandleW(L"kernel32.dll"),
                                                  "GetThreadPreferredUILanguages");
    std::vector<std::wstring> names;
    ULONG count = 0, size = 0;
    // The first call passes no buffer and only asks for the size in characters, closing NULs
    // included.
    if (!get || !get(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
        return names;
    std::wstring list(size, L'\0');
    if (!get(MUI_LANGUAGE_NAME, &count, list.data(), &size))
        return names;
    // Each name ends in a NUL and one more NUL ends the list: with "de-DE" and "de" the names
    // start at 0 and 6, and the NUL at 9 stops the loop.
    for (std::size_t at = 0; at < list.size() && list[at] != L'\0';) {
        const std::size_t end = list.find(L'\0', at);
        names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// The user's default UI language by name, for systems without the preferred languages.
std::wstring default_ui_language() {
    using to_name = int(WINAPI*)(LCID, LPWSTR, int, DWORD);
    const auto convert =
        find_function<to_name>(::GetModuleHandleW(L"kernel32.dll"), "LCIDToLocaleName");
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (!convert || convert(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                            LOCALE_NAME_MAX_LENGTH, 0) <= 0)
        return {};
    return name;
}

} // namespace

const ui_language& user_ui_language() {
    std::vector<std::wstring> names = preferred_ui_languages();
    // Added last, so that it decides only when no preferred language matches.
    names.push_back(default_ui_language());
    for (const std::wstring& name : names)
        if (const ui_language* language = find_ui_language(name))
            return *language;
    return english_language();
}

const ui_language& dialog_language_of(const std::wstring& RootKey) {
    const application_setting setting = read_application_setting(RootKey, L"Language");
    if (setting.wrong_type)
        return english_language();
    // Compared in lower case, so "Auto" counts too.
    if (text::lower_case(setting.text) == L"auto")
        return user_ui_language();
    const ui_language* language = find_ui_language(setting.text);
    return language ? *language : english_language();
}

} // namespace tarquel
