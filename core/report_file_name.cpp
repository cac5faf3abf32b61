#include "core/report_file_name.h"

#include "winservices/device_paths.h"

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
