#pragma once
// The string table and identity of the library's own file, in each of its languages.
#include "winservices/ui_languages.h"

#include <string>

namespace tarquel {

// The language of the dialogs and message boxes this thread shows: English unless a
// dialog_language_scope names another.
const ui_language& dialog_language() noexcept;

// Makes `language` the thread's dialog language while it lives; the one before comes back after.
class dialog_language_scope {
  public:
    explicit dialog_language_scope(const ui_language& language) noexcept;
    ~dialog_language_scope();
    dialog_language_scope(const dialog_language_scope&) = delete;
    dialog_language_scope& operator=(const dialog_language_scope&) = delete;

  private:
    const ui_language* previous_;
};

// Text of the string-table entry `id` in the thread's dialog language; raises error 326 when
// there is none.
std::wstring load_string(int id);

// Text of the entry `id` in `language`, the English one where that language has none; raises
// error 326 when English has none either. What support staff read is loaded in English.
std::wstring load_string(int id, const ui_language& language);

} // namespace tarquel
