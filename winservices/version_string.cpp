/*
 * Looks up one string of a file's version resource through the ANSI version calls: the resource is
 * read into a local buffer, and its first translation entry names the string table to query.
 */
#include "winservices/version_string.h"

#include "winservices/ansi.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace tarquel {

std::wstring version_string(const std::wstring& file, const std::wstring& name) noexcept {
    try {
        const std::string path = to_ansi(file);
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
        if (size == 0)
            return {};
        std::vector<unsigned char> buffer(size);
        if (!::GetFileVersionInfoA(path.c_str(), 0, size, buffer.data()))
            return {};
        void* table = nullptr;
        UINT length = 0;
        // An entry takes four bytes, all of which are read below.
        if (!::VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &table, &length) ||
            length < 4)
            return {};
        const auto* bytes = static_cast<const unsigned char*>(table);
        char key[16] = {};
        // Each 16-bit half is stored low byte first, so its bytes are swapped: 09 04 B0 04 gives
        // "040904B0".
        std::snprintf(key, sizeof key, "%02X%02X%02X%02X", bytes[1], bytes[0], bytes[3], bytes[2]);
        const std::string query = std::string("\\StringFileInfo\\") + key + "\\" + to_ansi(name);
        void* text = nullptr;
        if (!::VerQueryValueA(buffer.data(), query.c_str(), &text, &length) || length == 0)
            return {};
        // The text points into the buffer, so it is converted before the buffer goes.
        return from_ansi(static_cast<const char*>(text));
    } catch (...) {
        return {};
    }
}

} // namespace tarquel
