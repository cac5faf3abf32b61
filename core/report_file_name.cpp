#include "core/report_file_name.h"

#include "winservices/device_paths.h"

#include <cstdint>
#include <cwchar>
#include <utility>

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

// Longer names are cut and end in a hash of the whole name: a folder path and a signature of any
// length still make a path the platform takes.
constexpr std::size_t longest_name = 128;
constexpr std::size_t hash_digits = 16;

// FNV-1a over the name's characters: fixed for ever, so a shortened name stays the same.
std::uint64_t name_hash(std::wstring_view name) noexcept {
    std::uint64_t hash = 14695981039346656037ull;
    for (const wchar_t c : name) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::wstring shortened_file_name(std::wstring name) {
    if (name.size() <= longest_name)
        return name;
    wchar_t hash[hash_digits + 2];
    std::swprintf(hash, hash_digits + 2, L"~%016llX",
                  static_cast<unsigned long long>(name_hash(name)));
    name.resize(longest_name - hash_digits - 1);
    return name + hash;
}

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
    return shortened_file_name(std::move(name)) + L".html";
}

} // namespace tarquel
