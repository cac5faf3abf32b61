/*
 * Polls the desktop for windows, takes snapshots of their child controls and feeds them clicks and
 * keys. The enumeration callbacks hand their results back through the LPARAM. A control list shows
 * one moment only, so a caller waiting for a change must list again. Presses are posted or
 * injected without waiting for their effect; waiting for the window to close is one way to see it.
 */
#include "tests/support/ui_driver.h"

namespace tarquel::test {

namespace {

std::wstring window_text(HWND window) {
    // Room for the terminator, which the second resize cuts off again: "Yes" needs 4 characters
    // and ends with 3.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    return name;
}

struct search {
    const std::wstring* title;
    HWND found;
};

BOOL CALLBACK match_title(HWND window, LPARAM context) {
    auto* state = reinterpret_cast<search*>(context);
    if (::IsWindowVisible(window) && window_text(window) == *state->title) {
        state->found = window;
        // FALSE ends the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collect_control(HWND window, LPARAM context) {
    auto* controls = reinterpret_cast<std::vector<control_info>*>(context);
    const std::wstring kind = class_of(window);
    const bool checkable = kind == L"Button" || kind == L"BUTTON";
    // BM_GETCHECK goes only to button classes, since other classes may give that message number
    // another meaning. It is sent, not posted, so the window's thread has to answer before the
    // listing goes on.
    controls->push_back({window, ::GetDlgCtrlID(window), kind, window_text(window),
                         ::IsWindowVisible(window) != FALSE, ::IsWindowEnabled(window) != FALSE,
                         checkable && ::SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED});
    return TRUE;
}

std::wstring without_accelerator(std::wstring text) {
    std::wstring result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the marker and keeps what follows: "&Yes" becomes "Yes" and "A && B" becomes "A &
        // B". A lone "&" at the end stays.
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        result.push_back(text[i]);
    }
    return result;
}

} // namespace

HWND wait_for_window(const std::wstring& title, DWORD timeout_ms) {
    const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
    // Looks before checking the time, so even a timeout of 0 searches once.
    do {
        search state{&title, nullptr};
        ::EnumWindows(match_title, reinterpret_cast<LPARAM>(&state));
        if (state.found)
            return state.found;
        ::Sleep(50);
    } while (::GetTickCount64() < deadline);
    return nullptr;
}

std::vector<control_info> list_controls(HWND window) {
    std::vector<control_info> controls;
    ::EnumChildWindows(window, collect_control, reinterpret_cast<LPARAM>(&controls));
    return controls;
}

std::wstring message_text(HWND window) {
    std::wstring text;
    for (const control_info& control : list_controls(window)) {
        if ((control.class_name == L"Static" || control.class_name == L"STATIC") &&
            !control.text.empty()) {
            if (!text.empty())
                text += L"\r\n";
            text += control.text;
        }
    }
    return text;
}

// Posted, so the caller is not held up while the handler runs, even if it opens another modal
// window.
void press_button(HWND window, int id) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

bool press_button(HWND window, const std::wstring& caption) {
    for (const control_info& control : list_controls(window)) {
        if (without_accelerator(control.text) == caption) {
            ::PostMessageW(control.handle, BM_CLICK, 0, 0);
            return true;
        }
    }
    return false;
}

// The result points into `controls` and is valid only as long as that vector lives unchanged.
const control_info* find_control(const std::vector<control_info>& controls,
                                 const std::wstring& text) {
    for (const control_info& control : controls)
        if (without_accelerator(control.text) == text)
            return &control;
    return nullptr;
}

void click(HWND control) {
    const std::wstring kind = class_of(control);
    // Other controls have no click message of their own here, so the parent gets the notification
    // a clicked label would send it.
    if (kind == L"Button" || kind == L"BUTTON")
        ::PostMessageW(control, BM_CLICK, 0, 0);
    else
        ::PostMessageW(::GetParent(control), WM_COMMAND,
                       MAKEWPARAM(::GetDlgCtrlID(control), STN_CLICKED),
                       reinterpret_cast<LPARAM>(control));
}

void mouse_click(HWND control) {
    // Window bounds and cursor position are both in screen coordinates: edges at 100 and 300 put
    // the cursor at 200. The button events carry no position and act where the cursor is.
    RECT bounds{};
    ::GetWindowRect(control, &bounds);
    ::SetCursorPos((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    INPUT presses[2] = {};
    presses[0].type = INPUT_MOUSE;
    presses[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    presses[1].type = INPUT_MOUSE;
    presses[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, presses, sizeof(INPUT));
}

void press_key(WORD virtual_key) {
    INPUT presses[2] = {};
    presses[0].type = INPUT_KEYBOARD;
    presses[0].ki.wVk = virtual_key;
    presses[1].type = INPUT_KEYBOARD;
    presses[1].ki.wVk = virtual_key;
    presses[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, presses, sizeof(INPUT));
}

bool wait_until_closed(HWND window, DWORD timeout_ms) {
    const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
    // The window is tested before the deadline, so one already closed gives true even with a
    // timeout of 0.
    while (::IsWindow(window) && ::IsWindowVisible(window)) {
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(20);
    }
    return true;
}

} // namespace tarquel::test
