/*
 * Finds the root from the start of the path, then walks back from its end for the last dot and the
 * last backslash, going no further left than the root.
 */
#include "winservices/path_positions.h"

namespace tarquel {

void GetDirExt(std::wstring_view path, int& file, int& root, int& extension) {
    const int n = static_cast<int>(path.size());
    const auto at = [&](int position) { return path[static_cast<std::size_t>(position - 1)]; };
    if (n > 0) {
        wchar_t first = at(1);
        if (first >= L'a' && first <= L'z')
            first = static_cast<wchar_t>(first - L'a' + L'A');
        // A backslash (0x5C) sorts above "Z" (0x5A), so a server path comes in here; a lower-case
        // drive letter was raised first to stay out.
        if (first > L'Z') {
            if (n < 2 || at(1) != L'\\' || at(2) != L'\\')
                return;
            int found = 0;
            for (int i = 3; i < n; ++i) {
                if (at(i) == L'\\' && ++found == 2) {
                    root = i;
                    break;
                }
            }
        } else if (first >= L'A' && n >= 3 && at(2) == L':' && at(3) == L'\\') {
            root = 3;
        }
    }
    extension = n + 1;
    bool dot_seen = false;
    // In "C:\a.b\c" the backslash at 7 ends the walk before the dot at 5 is reached: file is 8 and
    // extension stays 9.
    for (int i = n; i >= root && i >= 1; --i) {
        if (at(i) == L'\\') {
            file = i + 1;
            break;
        }
        if (at(i) == L'.' && !dot_seen) {
            extension = i;
            dot_seen = true;
        }
    }
}

} // namespace tarquel
