#pragma once
// What identifies the build of a PE file (an .exe or .dll as the linker wrote it), read to key a
// symbol file by the module it belongs to. The file is outside input: every offset is checked
// against the bytes before it is followed.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarquel::site {

struct pe_file_identity {
    std::uint32_t time_stamp = 0;
    std::uint32_t image_size = 0;
    std::uint64_t image_base =
        0; // the preferred base: addresses in its debug information start here
    bool has_codeview = false;
    std::array<std::uint8_t, 16> guid{}; // the CodeView (RSDS) record's, when there is one
    std::uint32_t age = 0;
    bool has_dwarf = false; // a section named .debug_info
};

// The identity of the PE file `bytes`; nothing when its DOS, PE or optional header is missing,
// cut off or of an unknown kind. A debug directory or section table that is damaged only loses
// the CodeView record or the DWARF mark.
std::optional<pe_file_identity> read_pe_file_identity(std::span<const std::uint8_t> bytes);

// The key under which a module's symbol file is kept: with a CodeView record its GUID (32
// upper-case hexadecimal digits, in the order the GUID is written) and its age (hexadecimal);
// else the module's file name (lower case, characters other than letters, digits, "." "-" "_"
// as "_") and its time stamp: "orders.dll-5FF0A1B2". Stripping a file keeps its CodeView record,
// so only that key matches a stripped module to its unstripped file reliably.
std::string
symbol_key(const std::string& file_name, std::uint32_t time_stamp,
           const std::optional<std::pair<std::array<std::uint8_t, 16>, std::uint32_t>>& codeview);

} // namespace tarquel::site
