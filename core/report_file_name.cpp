#include "core/report_file_name.h"

#include <cwchar>

namespace tarquel {

namespace {

bool must_escape(wchar_t c, wchar_t previous, bool last) {
    if (c < 0x20 || c == 0x7F)
        return true;
    switch (c) {
    case L'\\':
    case L'/':
    case L':':
    case L'*':
    case L'?':
    case L'"':
    case L'<':
    case L'>':
    case L'|':
    case L'%':
        return true;
    case L'.':
        // No ".." in the name, however it is read, nor before the ".html" that follows.
        return previous == L'.' || last;
    default:
        return false;
    }
}

wchar_t upper_case(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// Whether Windows would open a device instead of a file for `Id` + ".html": it does so when the
// part before the first "." (blanks at its end aside) is a device's name, whatever follows.
bool names_device(std::wstring_view Id) {
    std::wstring_view stem = Id.substr(0, Id.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.remove_suffix(1);
    if (stem.size() < 3 || stem.size() > 7)
        return false;
    std::wstring base;
    for (const wchar_t c : stem)
        base.push_back(upper_case(c));
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$")
        return true;
    if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0))
        return false;
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

} // namespace

std::wstring report_file_name(std::wstring_view Id) {
    std::wstring name;
    name.reserve(Id.size() + 5);
    // A device name loses its meaning when its first letter is written escaped.
    const bool device = names_device(Id);
    wchar_t previous = 0;
    for (std::size_t i = 0; i < Id.size(); ++i) {
        const wchar_t c = Id[i];
        if ((device && i == 0) || must_escape(c, previous, i + 1 == Id.size())) {
            wchar_t code[8];
            std::swprintf(code, 8, L"%%%02X", static_cast<unsigned>(c));
            name.append(code);
        } else {
            name.push_back(c);
        }
        previous = c;
    }
    return name + L".html";
}

} // namespace tarquel
