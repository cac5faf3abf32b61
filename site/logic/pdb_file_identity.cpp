#include "site/logic/pdb_file_identity.h"

#include <algorithm>
#include <cstring>

namespace tarquel::site {

namespace {

constexpr char msf_signature[] = "Microsoft C/C++ MSF 7.00\r\n\x1a"
                                 "DS\0\0";
constexpr std::size_t msf_signature_size = 32;
constexpr std::size_t superblock_size = msf_signature_size + 6 * 4;
// The information stream: version, signature (a time), age, GUID.
constexpr std::uint32_t info_stream = 1;
constexpr std::uint32_t dbi_stream = 3;
constexpr std::uint64_t dbi_machine = 58; // in the DBI stream's header
// No linker writes a directory of more streams than this: a damaged header, read no further.
constexpr std::uint32_t most_streams = 1u << 20;
constexpr std::uint32_t nil_stream = 0xFFFFFFFF;

std::optional<std::uint32_t> read_u32(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return std::nullopt;
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// A stream read through its list of block numbers, each checked against the blocks the file
// has.
class stream_reader {
  public:
    stream_reader(std::span<const std::uint8_t> bytes, std::uint32_t block_size,
                  std::uint32_t blocks)
        : bytes_(bytes), block_size_(block_size), blocks_(blocks) {}

    // The file offset of byte `at` of the stream whose block numbers are the u32 values that
    // `block_of(k)` gives; nothing when a block number is out of range.
    template <class BlockOf>
    std::optional<std::uint64_t> offset(std::uint64_t at, BlockOf block_of) const {
        const auto block = block_of(at / block_size_);
        if (!block || *block >= blocks_)
            return std::nullopt;
        return std::uint64_t{*block} * block_size_ + at % block_size_;
    }

    // The u32 at byte `at` of a stream; a value may straddle two blocks.
    template <class BlockOf>
    std::optional<std::uint32_t> u32(std::uint64_t at, BlockOf block_of) const {
        std::uint32_t value = 0;
        for (std::uint64_t i = 0; i < 4; ++i) {
            const auto place = offset(at + i, block_of);
            if (!place || *place >= bytes_.size())
                return std::nullopt;
            value |= static_cast<std::uint32_t>(bytes_[*place]) << (8 * i);
        }
        return value;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::uint32_t block_size_;
    std::uint32_t blocks_;
};

} // namespace

bool looks_like_pdb(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= msf_signature_size &&
           std::memcmp(bytes.data(), msf_signature, msf_signature_size) == 0;
}

std::optional<pdb_file_identity> read_pdb_file_identity(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < superblock_size || !looks_like_pdb(bytes))
        return std::nullopt;
    const std::uint32_t block_size = *read_u32(bytes, 32);
    const std::uint32_t block_count = *read_u32(bytes, 40);
    const std::uint32_t directory_size = *read_u32(bytes, 44);
    const std::uint32_t block_map = *read_u32(bytes, 52);
    if (block_size != 512 && block_size != 1024 && block_size != 2048 && block_size != 4096)
        return std::nullopt;
    // Blocks beyond the bytes at hand cannot be read, whatever the header counts.
    const std::uint32_t blocks = std::min<std::uint64_t>(block_count, bytes.size() / block_size);
    if (directory_size < 4 || block_map >= blocks)
        return std::nullopt;
    const stream_reader reader(bytes, block_size, blocks);
    // The directory's blocks are listed in the block map, one u32 each.
    const std::uint64_t directory_blocks =
        (std::uint64_t{directory_size} + block_size - 1) / block_size;
    if (directory_blocks * 4 > block_size)
        return std::nullopt;
    auto directory_block = [&](std::uint64_t k) -> std::optional<std::uint32_t> {
        if (k >= directory_blocks)
            return std::nullopt;
        return read_u32(bytes, std::uint64_t{block_map} * block_size + 4 * k);
    };
    auto directory_u32 = [&](std::uint64_t at) -> std::optional<std::uint32_t> {
        if (at + 4 > directory_size)
            return std::nullopt;
        return reader.u32(at, directory_block);
    };
    const auto streams = directory_u32(0);
    if (!streams || *streams <= info_stream || *streams > most_streams)
        return std::nullopt;
    // The stream sizes, then each stream's block numbers in turn.
    auto size_of = [&](std::uint32_t stream) {
        return directory_u32(4 + 4 * std::uint64_t{stream});
    };
    auto block_count_of = [&](std::uint32_t size) {
        return size == nil_stream ? 0 : (std::uint64_t{size} + block_size - 1) / block_size;
    };
    // The byte `at` of stream `stream` (at most dbi_stream), or nothing.
    auto stream_byte = [&](std::uint32_t stream, std::uint64_t at) -> std::optional<std::uint8_t> {
        std::uint64_t list = 4 + 4 * std::uint64_t{*streams};
        for (std::uint32_t s = 0; s < stream; ++s) {
            const auto size = size_of(s);
            if (!size)
                return std::nullopt;
            list += 4 * block_count_of(*size);
        }
        const auto size = size_of(stream);
        if (stream >= *streams || !size || *size == nil_stream || at >= *size)
            return std::nullopt;
        const auto place =
            reader.offset(at, [&](std::uint64_t k) { return directory_u32(list + 4 * k); });
        if (!place || *place >= bytes.size())
            return std::nullopt;
        return bytes[*place];
    };
    auto stream_value = [&](std::uint32_t stream, std::uint64_t at,
                            int size) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const auto byte = stream_byte(stream, at + static_cast<std::uint64_t>(i));
            if (!byte)
                return std::nullopt;
            value |= static_cast<std::uint32_t>(*byte) << (8 * i);
        }
        return value;
    };
    pdb_file_identity identity;
    const auto age = stream_value(info_stream, 8, 4);
    if (!age)
        return std::nullopt;
    identity.age = *age;
    for (std::size_t i = 0; i < identity.guid.size(); ++i) {
        const auto byte = stream_byte(info_stream, 12 + i);
        if (!byte)
            return std::nullopt;
        identity.guid[i] = *byte;
    }
    identity.machine =
        static_cast<std::uint16_t>(stream_value(dbi_stream, dbi_machine, 2).value_or(0));
    return identity;
}

} // namespace tarquel::site
