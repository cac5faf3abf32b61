/*
 * Turns a version resource's fixed numbers into one readable line and a translation entry into its
 * eight-digit key, both from the arguments alone.
 */
#include "core/version_summary.h"

#include <cwchar>

namespace tarquel {

namespace {

const wchar_t* target_text(std::uint32_t os) {
    switch (os) {
    case 0x10001:
        return L"DOS-Win16";
    case 0x10004:
        return L"DOS-Win32";
    case 0x20002:
        return L"OS/2-16 PM-16";
    case 0x30003:
        return L"OS/2-16 PM-32";
    case 0x40004:
        return L"NT-Win32";
    default:
        return L"Unknown";
    }
}

} // namespace

std::wstring version_summary(const fixed_file_version& block, std::wstring_view separator) {
    std::wstring text = L"Ver ";
    // Each 32-bit half carries two parts, the first in its upper 16 bits: 0x00060001 gives 6, then
    // 1.
    text.append(std::to_wstring(block.file_version_ms >> 16)).append(separator);
    text.append(std::to_wstring(block.file_version_ms & 0xFFFF)).append(separator);
    text.append(std::to_wstring(block.file_version_ls >> 16)).append(separator);
    text.append(std::to_wstring(block.file_version_ls & 0xFFFF));
    text.append(L", Status ");
    static constexpr const wchar_t* words[] = {L"Debug ",   L"PreRel ", L"Patched ",
                                               L"Private ", L"Info ",   L"Special "};
    // Bits are tested from the lowest up, so flags 0x5 give "Debug Patched "; no flags leave
    // nothing between ", Status " and ", target ".
    for (unsigned bit = 0; bit < 6; ++bit) {
        if (block.file_flags & (1u << bit))
            text.append(words[bit]);
    }
    text.append(L", target ").append(target_text(block.file_os));
    return text;
}

std::wstring translation_key(const unsigned char (&entry)[4]) {
    wchar_t key[9];
    // Eight digits and the closing null fill the buffer exactly; bytes 09 04 B0 04 give
    // "040904B0".
    std::swprintf(key, 9, L"%02X%02X%02X%02X", entry[1], entry[0], entry[3], entry[2]);
    return key;
}

} // namespace tarquel
