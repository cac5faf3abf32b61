/*
 * Picks a display name from the platform number and version, testing the special versions first
 * and otherwise giving the family's general name.
 */
#include "core/platform_name.h"

namespace tarquel {

std::wstring platform_name(std::uint32_t platform_id, std::uint32_t major, std::uint32_t minor) {
    switch (platform_id) {
    case platform_nt:
        if (major == 5 && minor == 0)
            return L"Windows 2000";
        if (major == 5 && minor == 1)
            return L"Windows XP";
        // Other versions end here: 4.0 and 5.2 both read "Windows NT".
        return L"Windows NT";
    case platform_windows_95:
        if (minor == 90)
            return L"Windows Millennium";
        if (minor >= 1 && minor <= 89)
            return L"Windows 98";
        return L"Windows 95";
    case platform_win32s:
        return L"Win32s";
    default:
        return {};
    }
}

} // namespace tarquel
