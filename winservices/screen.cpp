#include "winservices/screen.h"

#include <windows.h>

#include <atomic>

namespace tarquel::ui {

namespace {

// The host's one mouse pointer setting; the forms consult it when the cursor is set.
std::atomic<bool> waiting_cursor{false};

} // namespace

void set_wait_cursor(bool waiting) noexcept {
    waiting_cursor = waiting;
    ::SetCursor(::LoadCursorW(nullptr, waiting ? IDC_WAIT : IDC_ARROW));
}

bool wait_cursor_shown() noexcept { return waiting_cursor; }

void process_pending_messages() noexcept {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The application's own loop must still see that it is asked to end.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

} // namespace tarquel::ui
