/*
 * Reads from a PE file what ties it to its symbols: time stamp, image size and base, the GUID and
 * age of its CodeView record, and whether it has a .debug_info section. read_pe_file_identity
 * checks the headers, then walks the section table once, both to look at names and to turn the
 * debug directory's address into a file offset for read_codeview. Damaged headers give nothing,
 * while a damaged section table or debug directory only leaves its fields unset. Separately,
 * symbol_key makes a key from a CodeView identity or, without one, from a file name and time
 * stamp.
 */
#include "site/logic/pe_file_identity.h"

#include <algorithm>
#include <cstring>

namespace tarquel::site {

namespace {

constexpr std::uint16_t pe32_magic = 0x10B;
constexpr std::uint16_t pe32_plus_magic = 0x20B;
constexpr std::size_t debug_entry_size = 28;
constexpr std::size_t section_header_size = 40;
// More entries or sections than files have: a damaged header, read no further.
constexpr std::size_t most_debug_entries = 32;
constexpr std::size_t most_sections = 256;

// Reads a little-endian number, or nothing if it does not lie wholly within the bytes. The offset
// is compared first, so that the subtraction cannot wrap.
template <typename T>
std::optional<T> read_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return std::nullopt;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<T>(value | static_cast<T>(bytes[offset + i]) << (8 * i));
    return value;
}

// The CodeView record through the debug directory at file offset `at` (`size` bytes); the
// records are found by their file offsets, which a stripped file keeps valid.
void read_codeview(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint32_t size,
                   pe_file_identity& identity) {
    // A rest shorter than a whole entry is ignored: a size of 60 gives 2 entries.
    const std::size_t entries = std::min<std::size_t>(size / debug_entry_size, most_debug_entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = at + i * debug_entry_size;
        const auto type = read_at<std::uint32_t>(bytes, entry + 12);
        const auto data_size = read_at<std::uint32_t>(bytes, entry + 16);
        const auto offset = read_at<std::uint32_t>(bytes, entry + 24);
        // The entry runs past the end of the file, and so would those after it.
        if (!type || !data_size || !offset)
            return;
        // The order matters: the size and range tests must pass before memcmp touches the bytes.
        // An entry of another kind is skipped, since the CodeView one may come later.
        if (*type != 2 || *data_size < 24 || *offset > bytes.size() ||
            bytes.size() - *offset < *data_size || std::memcmp(&bytes[*offset], "RSDS", 4) != 0)
            continue;
        identity.has_codeview = true;
        std::copy_n(bytes.begin() + *offset + 4, 16, identity.guid.begin());
        // Read without a test, because at least 24 bytes from *offset on were found present above.
        identity.age = *read_at<std::uint32_t>(bytes, *offset + 20);
        return;
    }
}

// The name of a section: eight bytes, or "/n" for the entry at decimal offset n in the string
// table that follows the symbol table (as long names are written).
std::string section_name(std::span<const std::uint8_t> bytes, std::uint64_t header,
                         std::uint64_t strings) {
    // The caller must have made sure that the eight bytes at `header` exist.
    const auto* raw = reinterpret_cast<const char*>(&bytes[header]);
    // A name that fills all eight bytes has no NUL, so the search stops at raw + 8.
    const std::string name(raw, std::find(raw, raw + 8, '\0'));
    if (name.size() < 2 || name[0] != '/' || strings == 0)
        return name;
    std::uint64_t offset = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return name;
        // At most seven digits follow the "/", so this cannot overflow.
        offset = offset * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    const std::uint64_t at = strings + offset;
    if (at >= bytes.size())
        return name;
    const auto* start = reinterpret_cast<const char*>(&bytes[at]);
    // Takes at most 64 bytes, so a string table without a NUL cannot make a long name.
    const std::size_t room = std::min<std::uint64_t>(bytes.size() - at, 64);
    return std::string(start, std::find(start, start + room, '\0'));
}

} // namespace

std::optional<pe_file_identity> read_pe_file_identity(std::span<const std::uint8_t> bytes) {
    // With 64 bytes present, the four at 0x3C can be read without a test.
    if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z')
        return std::nullopt;
    const std::uint32_t nt = *read_at<std::uint32_t>(bytes, 0x3C);
    const auto signature = read_at<std::uint32_t>(bytes, nt);
    if (!signature || *signature != 0x00004550)
        return std::nullopt;
    // Kept in 64 bits, so that a header offset near the top of 32 bits does not wrap round to the
    // start of the file.
    const std::uint64_t file_header = std::uint64_t{nt} + 4;
    const auto section_count = read_at<std::uint16_t>(bytes, file_header + 2);
    const auto time_stamp = read_at<std::uint32_t>(bytes, file_header + 4);
    const auto symbols = read_at<std::uint32_t>(bytes, file_header + 8);
    const auto symbol_count = read_at<std::uint32_t>(bytes, file_header + 12);
    const auto optional_size = read_at<std::uint16_t>(bytes, file_header + 16);
    const std::uint64_t optional = file_header + 20;
    const auto magic = read_at<std::uint16_t>(bytes, optional);
    if (!section_count || !time_stamp || !symbols || !symbol_count || !optional_size || !magic ||
        (*magic != pe32_magic && *magic != pe32_plus_magic))
        return std::nullopt;
    const bool plus = *magic == pe32_plus_magic;
    const std::uint64_t directories = plus ? 112 : 96;
    const auto image_size = read_at<std::uint32_t>(bytes, optional + 56);
    // A 32-bit base that could not be read stays empty through the conversion and is refused
    // below.
    const std::optional<std::uint64_t> base =
        plus ? read_at<std::uint64_t>(bytes, optional + 24)
             : std::optional<std::uint64_t>(read_at<std::uint32_t>(bytes, optional + 28));
    const auto directory_count = read_at<std::uint32_t>(bytes, optional + directories - 4);
    if (!image_size || !base || !directory_count || *optional_size < directories)
        return std::nullopt;

    pe_file_identity identity;
    identity.time_stamp = *time_stamp;
    identity.image_size = *image_size;
    identity.image_base = *base;

    // Sections start after the optional header's stated size, not after the directories read here,
    // since that size may differ between files.
    const std::uint64_t sections = optional + *optional_size;
    const std::size_t count = std::min<std::size_t>(*section_count, most_sections);
    // The string table follows the symbols, 18 bytes each: 10 symbols at 4096 put it at 4276, and
    // a section named "/4" then has its name at 4280. Zero means there is no symbol table.
    const std::uint64_t strings =
        *symbols == 0 ? 0 : std::uint64_t{*symbols} + std::uint64_t{*symbol_count} * 18;
    const std::uint64_t debug = optional + directories + 8 * 6;
    const auto debug_address = read_at<std::uint32_t>(bytes, debug);
    const auto debug_size = read_at<std::uint32_t>(bytes, debug + 4);
    // The debug directory is entry 6, so there must be at least seven entries, and the optional
    // header must be long enough to hold them: 96 + 56 = 152 bytes, or 168 for PE32+.
    const bool has_debug = *directory_count > 6 && *optional_size >= directories + 8 * 7 &&
                           debug_address && debug_size && *debug_address != 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t header = sections + i * section_header_size;
        const auto virtual_size = read_at<std::uint32_t>(bytes, header + 8);
        const auto virtual_address = read_at<std::uint32_t>(bytes, header + 12);
        const auto raw_size = read_at<std::uint32_t>(bytes, header + 16);
        const auto raw_offset = read_at<std::uint32_t>(bytes, header + 20);
        // A cut-off section table ends the walk but keeps what was found so far. These reads also
        // assure section_name of its eight bytes.
        if (!virtual_size || !virtual_address || !raw_size || !raw_offset)
            break;
        // ".debug_info" is longer than eight bytes, so it is found only through the string table.
        identity.has_dwarf =
            identity.has_dwarf || section_name(bytes, header, strings) == ".debug_info";
        // The debug directory's file offset, from the section that holds it.
        const std::uint64_t extent = std::max(*virtual_size, *raw_size);
        // An address of 0x2010 in a section at 0x2000 with raw offset 0x600 gives file offset
        // 0x610. Testing >= first keeps the subtraction from wrapping, and once a record is found
        // no further section is tried.
        if (has_debug && !identity.has_codeview && *debug_address >= *virtual_address &&
            *debug_address - *virtual_address < extent)
            read_codeview(bytes, std::uint64_t{*raw_offset} + (*debug_address - *virtual_address),
                          *debug_size, identity);
    }
    return identity;
}

// With a CodeView identity the key is the GUID and age alone, and the file name and time stamp go
// unused.
std::string
symbol_key(const std::string& file_name, std::uint32_t time_stamp,
           const std::optional<std::pair<std::array<std::uint8_t, 16>, std::uint32_t>>& codeview) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string key;
    auto hex = [&](std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            key += digits[(value >> (4 * i)) & 0xF];
    };
    if (codeview) {
        // Bytes 33 22 11 00 55 44 77 66 are thus written 0011223344556677; the last eight keep
        // their order.
        const auto& g = codeview->first;
        // The first three fields of a GUID are little-endian numbers.
        for (const int i : {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15})
            hex(g[static_cast<std::size_t>(i)], 2);
        std::string age;
        // The age has no leading zeros: 0x1A gives "1A", and 0 still gives "0", as the test comes
        // after the digit.
        for (std::uint32_t a = codeview->second;; a >>= 4) {
            age.insert(age.begin(), digits[a & 0xF]);
            if (a < 16)
                break;
        }
        return key + age;
    }
    // "Foo Bar.dll" with time stamp 0x5F becomes "foo_bar.dll-0000005F". Slashes and each byte
    // outside ASCII become "_" as well.
    for (const char c : file_name) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        const bool plain = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') ||
                           lower == '.' || lower == '-' || lower == '_';
        key += plain ? lower : '_';
    }
    // A name of dots alone would climb out of the folder.
    if (key.find_first_not_of('.') == std::string::npos)
        key = "_" + key;
    // An empty name has become "_" by now, so the key never begins with this dash on its account.
    key += "-";
    hex(time_stamp, 8);
    return key;
}

} // namespace tarquel::site
