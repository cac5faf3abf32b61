// Stands in for the user's e-mail program or browser in tests: registered as the handler of a
// scheme or file type, it writes the link it was asked to open (its second argument) to the file
// named by its first, as UTF-8. Any further arguments follow, each on a line of its own, so that
// a link that broke out of its quotes shows as more than the one link.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 2;
    std::wstring link = argv[2];
    for (int extra = 3; extra < argc; ++extra)
        link += std::wstring(L"\n") + argv[extra];
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, link.c_str(), static_cast<int>(link.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, link.c_str(), static_cast<int>(link.size()), bytes.data(),
                          size, nullptr, nullptr);
    const std::wstring partial = std::wstring(argv[1]) + L".part";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (!file)
        return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written)
        return 1;
    // Appears complete or not at all for the test that waits for it.
    return ::MoveFileExW(partial.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
