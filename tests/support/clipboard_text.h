#pragma once
// What the clipboard holds as plain text, for tests that check what the library put there.
#include <windows.h>

#include <string>

namespace tarquel::test {

// The clipboard's plain text, empty when it holds none.
inline std::string clipboard_text() {
    std::string text;
    if (!::OpenClipboard(nullptr))
        return text;
    if (const HANDLE data = ::GetClipboardData(CF_TEXT)) {
        if (const auto* bytes = static_cast<const char*>(::GlobalLock(data))) {
            text = bytes;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

} // namespace tarquel::test
