#pragma once
// The texts made from a version resource: the one-line summary of its fixed block and the key of
// its first string table.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarquel {

struct fixed_file_version {
    std::uint32_t file_version_ms = 0;
    std::uint32_t file_version_ls = 0;
    std::uint32_t file_flags = 0;
    std::uint32_t file_os = 0;
};

// "Ver " a.b.c.d (parts joined by `separator`), ", Status " and one word with a blank per flag
// set, ", target " and the target system.
std::wstring version_summary(const fixed_file_version& block, std::wstring_view separator);

// The eight hexadecimal digits (language, code page) of a translation entry stored low byte first.
std::wstring translation_key(const unsigned char (&entry)[4]);

} // namespace tarquel
