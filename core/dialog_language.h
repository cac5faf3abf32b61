#pragma once
// The language of an application's dialogs: its "Language" setting, read as the other settings
// are. Missing, empty, "en", an unknown tag or a value of the wrong type give English; "auto"
// follows the user's UI languages, the thread's preferred ones first, each falling back from its
// region to its language; any other tag picks that language.
#include "winservices/ui_languages.h"

#include <string>

namespace tarquel {

const ui_language& dialog_language_of(const std::wstring& RootKey);

// The first of the user's UI languages the library speaks; English when it speaks none of them.
const ui_language& user_ui_language();

} // namespace tarquel
