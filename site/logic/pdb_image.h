#pragma once
// A PE image that holds nothing but a CodeView record naming a PDB. LLVM's symbolizer reads a
// PDB only through the image it belongs to, and the site keeps the PDB alone: this stands in
// for the image, so that a stored PDB can be asked about.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarquel::site {

// The preferred base of the image: a frame's address is this plus its offset in the module.
inline constexpr std::uint64_t pdb_image_base = 0x10000000;
// The longest path the record holds; a PDB kept deeper is not asked about.
inline constexpr std::size_t most_pdb_image_path = 2048;

// The bytes of the image whose CodeView record has `guid`, `age` and `pdb_path` (at most
// most_pdb_image_path bytes, no NUL): a 32-bit image for the x86 machine (0x14C), whose C
// functions' names the symbolizer then gives without their leading underscore, else a 64-bit
// one. Raises std::invalid_argument for a longer path.
std::vector<std::uint8_t> pdb_image(const std::array<std::uint8_t, 16>& guid, std::uint32_t age,
                                    std::uint16_t machine, const std::string& pdb_path);

} // namespace tarquel::site
