/*
 * Places text on the clipboard by filling a movable memory block before the clipboard is opened,
 * so a failed allocation leaves the old contents in place. A session object holds the clipboard
 * open and closes it on each way out, but only if its own open succeeded.
 */
#include "winservices/clipboard.h"

#include "winservices/ansi.h"
#include "winservices/unique_handle.h"

#include <windows.h>

#include <cstring>

namespace tarquel {

namespace {

class clipboard_session {
  public:
    clipboard_session() noexcept : open_(::OpenClipboard(nullptr) != FALSE) {}
    clipboard_session(const clipboard_session&) = delete;
    clipboard_session& operator=(const clipboard_session&) = delete;
    ~clipboard_session() {
        if (open_)
            ::CloseClipboard();
    }
    explicit operator bool() const noexcept { return open_; }

  private:
    bool open_;
};

} // namespace

bool put_clipboard_text(std::wstring_view text) {
    const std::string ansi = to_ansi(text);
    unique_hglobal memory(::GlobalAlloc(GMEM_MOVEABLE, ansi.size() + 1));
    if (!memory)
        return false;
    void* bytes = ::GlobalLock(memory.get());
    if (!bytes)
        return false;
    std::memcpy(bytes, ansi.c_str(), ansi.size() + 1);
    ::GlobalUnlock(memory.get());

    // Declared after the memory and so destroyed before it: the clipboard is closed before a block
    // it refused is freed.
    const clipboard_session clipboard;
    if (!clipboard || !::EmptyClipboard())
        return false;
    if (!::SetClipboardData(CF_TEXT, memory.get()))
        return false;
    memory.release(); // the clipboard owns it now
    return true;
}

} // namespace tarquel
