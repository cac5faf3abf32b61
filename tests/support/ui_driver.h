#pragma once
// Test support: finds the windows that the library shows, reads their controls and presses their
// buttons, from the same process or from another one on the same desktop.
#include <windows.h>

#include <string>
#include <vector>

namespace tarquel::test {

struct control_info {
    HWND handle;
    int id;
    std::wstring class_name;
    std::wstring text;
    bool visible;
    bool enabled;
    bool checked;
};

// The first visible top-level window with exactly `title`; null when none appears in time.
HWND wait_for_window(const std::wstring& title, DWORD timeout_ms);

std::vector<control_info> list_controls(HWND window);

// The text of a message box: its non-empty static texts, joined by line ends.
std::wstring message_text(HWND window);

// Presses the button with command identifier `id` (IDOK, IDYES, ...).
void press_button(HWND window, int id);

// Presses the first button whose caption, without "&", is `caption`; false when there is none.
bool press_button(HWND window, const std::wstring& caption);

// The first control whose text, without "&", is `text`; null when there is none.
const control_info* find_control(const std::vector<control_info>& controls,
                                 const std::wstring& text);

// Clicks a control as the user would: a button is pressed, a label reports its click.
void click(HWND control);

// Clicks the middle of `control` with the mouse, as the user does: the click goes to whichever
// window shows there, through the system's input queue. The mouse stays where it clicked.
void mouse_click(HWND control);

// Presses and releases the key `virtual_key` as the keyboard does: it goes to the window that
// has the focus.
void press_key(WORD virtual_key);

// Waits until `window` is gone or hidden; false when it is still shown after `timeout_ms`.
bool wait_until_closed(HWND window, DWORD timeout_ms);

// Writes what the screen shows of `window`, frame included, as a PNG file.
bool save_screenshot(HWND window, const std::wstring& path);

} // namespace tarquel::test
