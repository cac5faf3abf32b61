#include "core/report_file_name.h"

#include <cwchar>

namespace tarquel {

namespace {

bool must_escape(wchar_t c, wchar_t previous) {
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
        return previous == L'.'; // no ".." in the name, however it is read
    default:
        return false;
    }
}

} // namespace

std::wstring report_file_name(std::wstring_view Id) {
    std::wstring name;
    name.reserve(Id.size() + 5);
    wchar_t previous = 0;
    for (const wchar_t c : Id) {
        if (must_escape(c, previous)) {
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
