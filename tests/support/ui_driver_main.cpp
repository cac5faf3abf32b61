// Command-line face of the UI driver, for scripts that cannot drive windows themselves:
//   ui_driver answer TITLE BUTTON-ID OUTPUT-FILE [TIMEOUT-MS]
// waits for the window TITLE, writes its message text (UTF-8) to OUTPUT-FILE and presses the
// button; exits 1 when the window does not appear in time.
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

int wmain(int argc, wchar_t** argv) {
    if (argc < 5 || std::wcscmp(argv[1], L"answer") != 0) {
        std::fwprintf(stderr,
                      L"usage: ui_driver answer TITLE BUTTON-ID OUTPUT-FILE [TIMEOUT-MS]\n");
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
