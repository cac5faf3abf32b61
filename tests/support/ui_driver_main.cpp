// Command-line face of the UI driver, for scripts that cannot drive windows themselves:
//   ui_driver answer TITLE BUTTON-ID OUTPUT-FILE [TIMEOUT-MS]
// waits for the window TITLE, writes its message text (UTF-8) to OUTPUT-FILE and presses the
// button; exits 1 when the window does not appear in time.
//   ui_driver steps OUTPUT-PREFIX TITLE CAPTION [TITLE CAPTION]...
// works through the pairs in order: waits for the window TITLE to offer an enabled, visible
// button CAPTION (without "&"), writes the window's texts to OUTPUT-PREFIX and the step's
// number (from 1) with ".txt", then presses it; exits 1 when a step does not come in 60 s.
//   ui_driver picture TITLE CAPTION OUTPUT-FILE
// waits as a step does, then writes what the screen shows of the window as a PNG file, and
// presses nothing; exits 1 when the window does not come in 60 s or the file is not written.
#include "tests/support/ui_driver.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

bool write_utf8(const wchar_t* path, const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(),
                          size, nullptr, nullptr);
    FILE* file = _wfopen(path, L"wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

// The window `title` once its button `caption` can be pressed; null when not within `timeout`.
HWND ready_window(const std::wstring& title, const std::wstring& caption, DWORD timeout) {
    const ULONGLONG deadline = ::GetTickCount64() + timeout;
    do {
        if (const HWND window = tarquel::test::wait_for_window(title, 200);
            window && ::IsWindowEnabled(window)) {
            const auto controls = tarquel::test::list_controls(window);
            const auto* button = tarquel::test::find_control(controls, caption);
            if (button && button->visible && button->enabled)
                return window;
        }
        ::Sleep(100);
    } while (::GetTickCount64() < deadline);
    return nullptr;
}

int steps(int argc, wchar_t** argv) {
    for (int i = 3, step = 1; i + 1 < argc; i += 2, ++step) {
        const HWND window = ready_window(argv[i], argv[i + 1], 60000);
        if (!window)
            return 1;
        std::wstring texts;
        for (const auto& item : tarquel::test::list_controls(window))
            if (item.visible && !item.text.empty())
                texts += item.text + L"\r\n";
        const std::wstring path = std::wstring(argv[2]) + std::to_wstring(step) + L".txt";
        if (!write_utf8(path.c_str(), texts) || !tarquel::test::press_button(window, argv[i + 1]))
            return 1;
        ::Sleep(300); // lets the pressed button's work begin before the next step looks
    }
    return 0;
}

int picture(wchar_t** argv) {
    const HWND window = ready_window(argv[2], argv[3], 60000);
    if (!window)
        return 1;
    // The window has just become ready: its last controls may still be painting.
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(300);
    return tarquel::test::save_screenshot(window, argv[4]) ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
    if (argc >= 5 && std::wcscmp(argv[1], L"steps") == 0)
        return steps(argc, argv);
    if (argc == 5 && std::wcscmp(argv[1], L"picture") == 0)
        return picture(argv);
    if (argc < 5 || std::wcscmp(argv[1], L"answer") != 0) {
        std::fwprintf(stderr,
                      L"usage: ui_driver answer TITLE BUTTON-ID OUTPUT-FILE [TIMEOUT-MS]\n"
                      L"       ui_driver steps OUTPUT-PREFIX TITLE CAPTION [TITLE CAPTION]...\n"
                      L"       ui_driver picture TITLE CAPTION OUTPUT-FILE\n");
        return 2;
    }
    const DWORD timeout = argc > 5 ? std::wcstoul(argv[5], nullptr, 10) : 30000;
    const HWND window = tarquel::test::wait_for_window(argv[2], timeout);
    if (!window)
        return 1;
    if (!write_utf8(argv[4], tarquel::test::message_text(window)))
        return 1;
    tarquel::test::press_button(window, static_cast<int>(std::wcstol(argv[3], nullptr, 10)));
    return 0;
}
