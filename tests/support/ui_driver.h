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

} // namespace tarquel::test
