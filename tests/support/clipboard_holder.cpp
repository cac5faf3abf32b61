// Test support: a second process that holds the clipboard open, as a clipboard viewer or a
// remote-desktop client may, until the event named on its command line is set (or a minute has
// passed). The event named "<name>.held" is set once the clipboard is held.
//   clipboard_holder NAME
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2)
        return 2;
    const std::wstring name = argv[1];
    const HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    const HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, (name + L".held").c_str());
    // Held for a window of its own, as a clipboard viewer holds it.
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"clipboard holder", WS_POPUP, 0, 0, 1, 1,
                                          nullptr, nullptr, nullptr, nullptr);
    if (!release || !held || !window || !::OpenClipboard(window))
        return 1;
    ::SetEvent(held);
    ::WaitForSingleObject(release, 60000);
    ::CloseClipboard();
    ::DestroyWindow(window);
    ::CloseHandle(held);
    ::CloseHandle(release);
    return 0;
}
