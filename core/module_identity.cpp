/*
 * Extracts a module's time stamp, image size and debug record from its PE headers, and writes them
 * as one line of Name=Value items. The parser works on the image as mapped in memory, so addresses
 * in the headers serve directly as offsets into the span. Reads of header fields go through
 * read_at, which yields nothing beyond the span's end. Broken headers cost the whole identity, but
 * a missing or damaged debug record costs only the codeview part.
 */
#include "core/module_identity.h"

#include "core/exception_name.h"

#include <algorithm>
#include <cstring>

namespace tarquel {

namespace {

constexpr std::uint16_t pe32_magic = 0x10B;
constexpr std::uint16_t pe32_plus_magic = 0x20B;
constexpr std::uint32_t debug_directory_index = 6;
constexpr std::uint32_t codeview_type = 2;
constexpr std::size_t debug_entry_size = 28;
// Directories list a handful of entries; more is a damaged one, read no further.
constexpr std::size_t most_debug_entries = 32;
constexpr std::size_t most_symbol_file_name = 260;

// Little-endian integers at `offset`, when they lie wholly in `bytes`.
template <typename T>
std::optional<T> read_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    // The offset is compared first so that the subtraction cannot wrap below zero. Offsets are
    // 64-bit, so sums of 32-bit header values do not overflow before they get here.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return std::nullopt;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<T>(value | static_cast<T>(bytes[offset + i]) << (8 * i));
    return value;
}

std::optional<codeview_record> read_codeview(std::span<const std::uint8_t> image,
                                             std::uint32_t address, std::uint32_t size) {
    // 24 bytes cover the signature (4), the GUID (16) and the age (4). This check is what allows
    // read_at to be dereferenced unchecked at offset 20 below.
    if (size < 24 || address > image.size() || image.size() - address < size)
        return std::nullopt;
    const std::span<const std::uint8_t> record = image.subspan(address, size);
    if (std::memcmp(record.data(), "RSDS", 4) != 0)
        return std::nullopt;
    codeview_record codeview;
    std::copy_n(record.begin() + 4, 16, codeview.guid.begin());
    codeview.age = *read_at<std::uint32_t>(record, 20);
    // The name is cut at 260 bytes, and ends earlier at the first zero byte if there is one.
    const auto name = record.subspan(24, std::min(record.size() - 24, most_symbol_file_name));
    const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
    codeview.symbol_file.assign(name.begin(), end);
    return codeview;
}

std::optional<codeview_record> find_codeview(std::span<const std::uint8_t> image,
                                             std::uint32_t directory, std::uint32_t size) {
    // A partial entry at the end is ignored: a size of 60 gives 2 entries.
    const std::size_t entries = std::min<std::size_t>(size / debug_entry_size, most_debug_entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = std::uint64_t{directory} + i * debug_entry_size;
        const auto type = read_at<std::uint32_t>(image, entry + 12);
        const auto data_size = read_at<std::uint32_t>(image, entry + 16);
        const auto data_address = read_at<std::uint32_t>(image, entry + 20);
        // Later entries lie at higher offsets, so once one runs past the readable image the search
        // can stop.
        if (!type || !data_size || !data_address)
            return std::nullopt;
        if (*type != codeview_type)
            continue;
        // A CodeView entry that is out of range or not in "RSDS" form does not end the search; a
        // later entry may still serve.
        if (auto codeview = read_codeview(image, *data_address, *data_size))
            return codeview;
    }
    return std::nullopt;
}

std::wstring hex_bytes(const std::uint8_t* bytes, std::size_t count, bool reversed) {
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[reversed ? count - 1 - i : i];
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

// A GUID as Windows writes it: its first three fields are little-endian numbers.
std::wstring guid_text(const std::array<std::uint8_t, 16>& guid) {
    // The bytes 78 56 34 12 at the start come out as 12345678, while the last eight bytes keep
    // their stored order.
    return L"{" + hex_bytes(guid.data(), 4, true) + L"-" + hex_bytes(guid.data() + 4, 2, true) +
           L"-" + hex_bytes(guid.data() + 6, 2, true) + L"-" +
           hex_bytes(guid.data() + 8, 2, false) + L"-" + hex_bytes(guid.data() + 10, 6, false) +
           L"}";
}

std::wstring quoted(const std::wstring& text) {
    std::wstring result = L"\"";
    // An inner quotation mark is doubled so that it cannot be taken for the closing one: a"b
    // becomes "a""b".
    for (const wchar_t c : text) {
        result += c;
        if (c == L'"')
            result += c;
    }
    return result + L"\"";
}

} // namespace

std::optional<module_identity> read_module_identity(std::span<const std::uint8_t> image) {
    // The minimum of 64 bytes makes the next read certain to succeed, as the field at 0x3C ends
    // exactly there.
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z')
        return std::nullopt;
    const std::uint32_t nt = *read_at<std::uint32_t>(image, 0x3C);
    const auto signature = read_at<std::uint32_t>(image, nt);
    if (!signature || *signature != 0x00004550 /* "PE\0\0" */)
        return std::nullopt;
    const std::uint64_t file_header = std::uint64_t{nt} + 4;
    const auto time_stamp = read_at<std::uint32_t>(image, file_header + 4);
    const auto optional_size = read_at<std::uint16_t>(image, file_header + 16);
    const std::uint64_t optional = file_header + 20;
    const auto magic = read_at<std::uint16_t>(image, optional);
    if (!time_stamp || !optional_size || !magic ||
        (*magic != pe32_magic && *magic != pe32_plus_magic))
        return std::nullopt;
    // The directory count sits at 92 in PE32 and at 108 in PE32+, whose wider fields push it back;
    // the image size is at 56 in both.
    const std::uint64_t directories_at = *magic == pe32_magic ? 92 : 108;
    const auto image_size = read_at<std::uint32_t>(image, optional + 56);
    const auto directory_count = read_at<std::uint32_t>(image, optional + directories_at);
    if (!image_size || !directory_count || *optional_size < directories_at + 4)
        return std::nullopt;

    module_identity identity;
    identity.time_stamp = *time_stamp;
    identity.image_size = *image_size;
    // The debug directory only where the optional header says it holds one.
    const std::uint64_t debug_entry = optional + directories_at + 4 + 8 * debug_directory_index;
    // Both the count and the header's size must cover entry 6. For PE32 the entry starts at 92 + 4
    // + 48 = 144, so the optional header needs at least 152 bytes; for PE32+ it needs 168.
    if (*directory_count > debug_directory_index && *optional_size >= debug_entry + 8 - optional) {
        const auto address = read_at<std::uint32_t>(image, debug_entry);
        const auto size = read_at<std::uint32_t>(image, debug_entry + 4);
        if (address && size && *address != 0)
            identity.codeview = find_codeview(image, *address, *size);
    }
    return identity;
}

std::wstring module_identity_text(const std::wstring& file_name,
                                  const std::optional<module_identity>& identity,
                                  const std::wstring& file_version) {
    std::wstring text = L"Name=" + quoted(file_name);
    // Without an identity the file version is left out too, even if one was passed.
    if (!identity)
        return text;
    text += L" TimeStamp=&H" + hex8(identity->time_stamp) + L" ImageSize=&H" +
            hex8(identity->image_size);
    if (!file_version.empty())
        text += L" FileVersion=" + quoted(file_version);
    if (const auto& codeview = identity->codeview) {
        std::wstring name;
        for (const std::uint8_t c : codeview->symbol_file)
            name += c >= 0x20 && c < 0x7F && c != '"' ? static_cast<wchar_t>(c) : L'?';
        text += L" Guid=" + guid_text(codeview->guid) + L" Age=" + std::to_wstring(codeview->age) +
                L" SymbolFile=" + quoted(name);
    }
    return text;
}

} // namespace tarquel
