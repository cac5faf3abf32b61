#pragma once
// What identifies a program database (a PDB, as Microsoft's linker or lld writes it beside a
// module): the GUID and age of its information stream, which the module's CodeView record
// repeats. The file is outside input: a multi-stream file (MSF 7.00) whose every block number,
// size and count is checked against the bytes before it is followed.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tarquel::site {

struct pdb_file_identity {
    std::array<std::uint8_t, 16> guid{}; // as written, the bytes a CodeView record holds
    std::uint32_t age = 0;
    // The machine of the DBI stream's header (0x14C x86, 0x8664 x86-64), 0 where it has none.
    std::uint16_t machine = 0;
};

// True when `bytes` begin as a PDB of the kind read here (the MSF 7.00 signature).
bool looks_like_pdb(std::span<const std::uint8_t> bytes);

// The identity of the PDB `bytes`; nothing when its header, its stream directory or its
// information stream is missing, cut off, out of range or of an unknown kind. A DBI stream that
// cannot be read only loses the machine.
std::optional<pdb_file_identity> read_pdb_file_identity(std::span<const std::uint8_t> bytes);

} // namespace tarquel::site
