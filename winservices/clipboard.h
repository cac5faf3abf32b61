#pragma once
#include <string_view>

namespace tarquel {

// Empties the clipboard and puts `text` on it as plain ANSI text; false when the clipboard could
// not be opened or would not take the text.
bool put_clipboard_text(std::wstring_view text);

} // namespace tarquel
