/*
 * Builds, in one zero-filled buffer, the smallest layout that leads a PE reader to a CodeView
 * record: headers in the first 0x200 bytes, then one section with a debug directory entry and the
 * record right behind it. The sizes are worked out first, because the headers repeat them and the
 * buffer is never grown. Fields that are not written stay zero.
 */
#include "site/logic/pdb_image.h"

#include <algorithm>
#include <stdexcept>

namespace tarquel::site {

namespace {

constexpr std::size_t pe_header = 0x40;
// Past the 4-byte signature and the 20-byte file header: 0x40 + 24 = 0x58.
constexpr std::size_t optional_header = pe_header + 4 + 20;
constexpr std::size_t file_alignment = 0x200, section_alignment = 0x1000;
constexpr std::uint32_t data_address = 0x1000; // the one section's
constexpr std::size_t debug_entry_size = 28, codeview_head = 24;
constexpr std::uint16_t x86_machine = 0x14C;

// Writes the low `size` bytes of `value`, lowest first. Nothing is checked against the buffer, so
// the caller must keep at + size within it, and size at most 8.
void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> pdb_image(const std::array<std::uint8_t, 16>& guid, std::uint32_t age,
                                    std::uint16_t machine, const std::string& pdb_path) {
    // The record's path ends at its first NUL, so one inside the path would cut it short.
    if (pdb_path.size() > most_pdb_image_path || pdb_path.find('\0') != std::string::npos)
        throw std::invalid_argument("the path of a PDB is too long for its image: " + pdb_path);
    // For a path of 20 bytes this is 28 + 24 + 20 + 1 = 73, which rounds up to 0x200 bytes in the
    // file and 0x1000 in memory.
    const std::size_t data_size = debug_entry_size + codeview_head + pdb_path.size() + 1;
    const std::size_t raw_size = (data_size + file_alignment - 1) / file_alignment * file_alignment;
    const std::size_t virtual_size =
        (data_size + section_alignment - 1) / section_alignment * section_alignment;
    std::vector<std::uint8_t> bytes(file_alignment + raw_size, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put(bytes, 0x3C, pe_header, 4);
    put(bytes, pe_header, 0x00004550, 4); // "PE\0\0"
    // Any machine but 0x14C, 0 included, gets a 64-bit image.
    const bool x86 = machine == x86_machine;
    // PE32 or PE32+, each with 16 data directories.
    const std::size_t optional_size = x86 ? 224 : 240, directories = x86 ? 96 : 112;
    // The optional header's size is its fixed fields plus 16 directories of 8 bytes: 96 + 128 =
    // 224 or 112 + 128 = 240. The section header ends at 0x58 + 240 + 40 = 368 at most, within the
    // first 0x200 bytes.
    const std::size_t section_header = optional_header + optional_size;
    put(bytes, pe_header + 4, x86 ? x86_machine : 0x8664, 2);
    put(bytes, pe_header + 6, 1, 2); // one section
    put(bytes, pe_header + 20, optional_size, 2);
    put(bytes, pe_header + 22, x86 ? 0x0102 : 0x0022,
        2); // an executable, 32-bit or large addresses
    const std::size_t o = optional_header;
    put(bytes, o, x86 ? 0x10B : 0x20B, 2);
    // PE32 has one more 4-byte field before the base, which puts it at 28; PE32+ uses that room
    // for an 8-byte base.
    if (x86)
        put(bytes, o + 28, pdb_image_base, 4);
    else
        put(bytes, o + 24, pdb_image_base, 8);
    // From here through the subsystem, both formats have their fields at the same offsets.
    put(bytes, o + 32, section_alignment, 4);
    put(bytes, o + 36, file_alignment, 4);
    put(bytes, o + 40, 6, 2); // operating system 6.0
    put(bytes, o + 48, 6, 2); // subsystem 6.0
    // The headers take the first 0x1000 of memory, so the image ends where the section does.
    put(bytes, o + 56, data_address + virtual_size, 4);
    put(bytes, o + 60, file_alignment, 4); // the headers' size
    put(bytes, o + 68, 3, 2);              // console
    put(bytes, o + directories - 4, 16, 4);
    put(bytes, o + directories + 6 * 8, data_address, 4); // the debug directory
    put(bytes, o + directories + 6 * 8 + 4, debug_entry_size, 4);
    const std::size_t s = section_header;
    std::copy_n(".rdata", 6, bytes.begin() + static_cast<std::ptrdiff_t>(s));
    put(bytes, s + 8, data_size, 4);
    put(bytes, s + 12, data_address, 4);
    put(bytes, s + 16, raw_size, 4);
    put(bytes, s + 20, file_alignment, 4);
    put(bytes, s + 36, 0x40000040, 4); // initialized data, readable
    const std::size_t d = file_alignment;
    put(bytes, d + 12, 2, 4); // CodeView
    put(bytes, d + 16, codeview_head + pdb_path.size() + 1, 4);
    // The record's place is given twice, as an address (0x1000 + 28 = 0x101C) and as a file offset
    // (0x200 + 28 = 0x21C); both must lead to the same byte.
    put(bytes, d + 20, data_address + debug_entry_size, 4);
    put(bytes, d + 24, file_alignment + debug_entry_size, 4);
    const std::size_t r = d + debug_entry_size;
    std::copy_n("RSDS", 4, bytes.begin() + static_cast<std::ptrdiff_t>(r));
    std::copy(guid.begin(), guid.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r + 4));
    put(bytes, r + 20, age, 4);
    // The NUL after the path is the buffer's own zero, for which data_size counted one byte more.
    std::copy(pdb_path.begin(), pdb_path.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(r + 24));
    return bytes;
}

} // namespace tarquel::site
