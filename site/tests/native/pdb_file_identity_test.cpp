// The identity of PDBs (GUID, age and machine from their streams) on whole and damaged files,
// the image that names a PDB for the symbolizer, and PDBs in the store of symbol files.
#include "site/logic/pdb_file_identity.h"
#include "site/logic/pdb_image.h"
#include "site/logic/pe_file_identity.h"
#include "site/symbols/symbol_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace tarquel::site {
namespace {

namespace fs = std::filesystem;

// The bytes all differ, so a GUID read from a wrong offset or in another byte order cannot compare
// equal by chance.
const std::array<std::uint8_t, 16> guid = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                                           0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F};

// A multi-stream file as linkers lay it out: the superblock, two free-block maps, the streams'
// blocks, the directory's blocks and the block map that lists them.
struct pdb_file {
    // build() lays out `bytes` from block_size and streams, so a case that changes either must
    // call build() again before the change shows.
    std::uint32_t block_size = 512;
    std::vector<std::vector<std::uint8_t>> streams;
    std::vector<std::uint8_t> bytes;
    // Both stay 0 until build() sets them. The cases below use block_map to find the directory
    // inside `bytes`.
    std::uint32_t directory_size = 0, block_map = 0;

    pdb_file() {
        // The age sits at offset 8 and the GUID fills the last 16 of the 28 bytes, from offset 12.
        std::vector<std::uint8_t> info(28);
        put(info, 0, 20000404);
        put(info, 4, 0x5FF0A1B2);
        put(info, 8, 3); // age
        std::memcpy(&info[12], guid.data(), 16);
        std::vector<std::uint8_t> dbi(64);
        // The machine is the two bytes at 58. put writes four, so 60 and 61 become zero too, still
        // within the 64 bytes.
        put(dbi, 58, 0x14C);
        // The position in this list is the stream's number: the information stream has to be 1 and
        // the DBI stream 3.
        streams = {{}, info, std::vector<std::uint8_t>(40), dbi};
    }

    // Writes the low byte first: 0x14C becomes 4C 01 00 00. The range is not checked, so `to` must
    // already hold at + 4 bytes.
    static void put(std::vector<std::uint8_t>& to, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            to[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void put32(std::size_t at, std::uint32_t value) { put(bytes, at, value); }

    pdb_file& build() {
        // Starts over with blocks 0 to 2, the superblock and the two maps, so build() can run
        // again on the same object. The first block appended is therefore number 3.
        bytes.assign(3 * block_size, 0);
        // The directory holds the stream count, the size of each stream, then the block numbers of
        // the streams in the same order. The four default streams give 4 + 16 bytes and three
        // block numbers of 4, 32 bytes in all.
        std::vector<std::uint8_t> directory(4 + 4 * streams.size());
        put(directory, 0, static_cast<std::uint32_t>(streams.size()));
        for (std::size_t i = 0; i < streams.size(); ++i) {
            put(directory, 4 + 4 * i, static_cast<std::uint32_t>(streams[i].size()));
            // An empty stream skips this loop: it has a size of 0 in the directory but no block
            // number.
            for (std::size_t at = 0; at < streams[i].size(); at += block_size) {
                directory.resize(directory.size() + 4);
                put(directory, directory.size() - 4, append(streams[i], at));
            }
        }
        directory_size = static_cast<std::uint32_t>(directory.size());
        // By default the streams fill blocks 3, 4 and 5, the directory goes to 6 and this map to
        // 7, which makes a file of eight blocks.
        std::vector<std::uint8_t> map;
        for (std::size_t at = 0; at < directory.size(); at += block_size) {
            map.resize(map.size() + 4);
            put(map, map.size() - 4, append(directory, at));
        }
        // Just one block of the map is written, room for 128 directory blocks when blocks have 512
        // bytes.
        block_map = append(map, 0);
        // The literal is split after \x1a because the D that follows is a hex digit and would be
        // taken into the escape. The length of 32 leaves out the literal's own closing null.
        std::memcpy(bytes.data(),
                    "Microsoft C/C++ MSF 7.00\r\n\x1a"
                    "DS\0\0\0",
                    32);
        put32(32, block_size);
        put32(36, 1);
        // Counted after the last append, so that the header agrees with the real length of the
        // file.
        put32(40, static_cast<std::uint32_t>(bytes.size() / block_size));
        put32(44, directory_size);
        put32(52, block_map);
        return *this;
    }

  private:
    // Appends the block of `data` from `at`, returning its number.
    std::uint32_t append(const std::vector<std::uint8_t>& data, std::size_t at) {
        const auto number = static_cast<std::uint32_t>(bytes.size() / block_size);
        bytes.resize(bytes.size() + block_size);
        // The last block of a stream is usually filled in part: 28 bytes of information leave 484
        // of 512 as the zeros that resize put there.
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() +
                      static_cast<std::ptrdiff_t>(std::min(data.size(), at + block_size)),
                  bytes.end() - block_size);
        return number;
    }
};

TEST(PdbFileIdentity, WholeAndDamagedFiles) {
    // Each change gets a file already built. It either edits the finished bytes, which leaves the
    // rest consistent, or alters the streams and builds again. A file without a DBI stream still
    // has an identity, with machine 0.
    const struct {
        const char* what;
        std::function<void(pdb_file&)> change;
        bool identity;
        std::uint16_t machine;
    } cases[] = {
        {"whole", [](pdb_file&) {}, true, 0x14C},
        {"blocks of 4096",
         [](pdb_file& f) {
             f.block_size = 4096;
             f.build();
         },
         true, 0x14C},
        {"a stream over two blocks",
         [](pdb_file& f) {
             // 1300 bytes take blocks 3, 4 and 5, so the information stream moves to 6 and its
             // block number comes after three others in the directory.
             f.streams[0].assign(1300, 7);
             f.build();
         },
         true, 0x14C},
        {"a directory over two blocks",
         [](pdb_file& f) {
             // The added streams are empty. The directory grows to 4 + 800 + 12 = 816 bytes, more
             // than one block of 512.
             f.streams.resize(200);
             f.build();
         },
         true, 0x14C},
        {"no DBI stream",
         [](pdb_file& f) {
             f.streams.resize(2);
             f.build();
         },
         true, 0},
        {"empty", [](pdb_file& f) { f.bytes.clear(); }, false, 0},
        {"another signature", [](pdb_file& f) { f.bytes[24] = '2'; }, false, 0},
        {"cut in the superblock", [](pdb_file& f) { f.bytes.resize(40); }, false, 0},
        {"block size of no kind", [](pdb_file& f) { f.put32(32, 513); }, false, 0},
        {"block map out of range", [](pdb_file& f) { f.put32(52, 0xFFFFFFFF); }, false, 0},
        {"directory larger than its map", [](pdb_file& f) { f.put32(44, 0x7FFFFFFF); }, false, 0},
        {"directory block out of range",
         [](pdb_file& f) { f.put32(std::size_t{f.block_map} * f.block_size, 0xFFFFFF); }, false, 0},
        {"too many streams",
         [](pdb_file& f) {
             // The first entry of the block map is the directory's block number. Reading its low
             // byte is enough here, as the number is 6.
             const auto directory =
                 std::size_t{f.bytes[std::size_t{f.block_map} * f.block_size]} * f.block_size;
             f.put32(directory, 0xFFFFFFF0);
         },
         false, 0},
        {"information stream too short",
         [](pdb_file& f) {
             // Leaves the age whole but just 8 of the GUID's 16 bytes.
             f.streams[1].resize(20);
             f.build();
         },
         false, 0},
        {"information stream absent (nil)",
         [](pdb_file& f) {
             f.build();
             const auto directory =
                 std::size_t{f.bytes[std::size_t{f.block_map} * f.block_size]} * f.block_size;
             // Offset 8 is the size of stream 1, after the stream count and the size of stream 0.
             f.put32(directory + 8, 0xFFFFFFFF);
         },
         false, 0},
        {"cut before the information stream", [](pdb_file& f) { f.bytes.resize(4 * f.block_size); },
         false, 0},
        {"header counts fewer blocks than the file has", [](pdb_file& f) { f.put32(40, 4); }, false,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pdb_file file;
        file.build();
        c.change(file);
        const auto identity = read_pdb_file_identity(file.bytes);
        ASSERT_EQ(identity.has_value(), c.identity);
        if (!identity)
            continue;
        EXPECT_EQ(identity->guid, guid);
        EXPECT_EQ(identity->age, 3u);
        EXPECT_EQ(identity->machine, c.machine);
    }
}

TEST(PdbImage, NamesThePdbWithItsIdentity) {
    for (const std::uint16_t machine : {0x14C, 0x8664}) {
        // Names the machine in a failure message, since the loop runs the same checks twice.
        SCOPED_TRACE(machine);
        const auto image = pdb_image(guid, 3, machine, "/srv/symbols/KEY/orders.pdb");
        const auto identity = read_pe_file_identity(image);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->image_base, pdb_image_base);
        EXPECT_TRUE(identity->has_codeview);
        EXPECT_EQ(identity->guid, guid);
        EXPECT_EQ(identity->age, 3u);
        // The machine is stored low byte first: 0x4C | 0x01 << 8 is 0x14C.
        EXPECT_EQ(image[0x44] | image[0x45] << 8, machine);
        // Built from iterators, so the null bytes of the image do not end the text before the
        // search.
        const std::string text(image.begin(), image.end());
        EXPECT_NE(text.find("RSDS"), std::string::npos);
        EXPECT_NE(text.find("/srv/symbols/KEY/orders.pdb"), std::string::npos);
    }
    // One character over the longest path is the shortest one that must be refused.
    EXPECT_THROW(pdb_image(guid, 1, 0x14C, std::string(most_pdb_image_path + 1, 'a')),
                 std::invalid_argument);
}

TEST(SymbolStore, KeepsPdbsByGuidAndAge) {
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const fs::path folder =
        fs::temp_directory_path() / ("tarquel-pdbs-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before its path is returned.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return folder / name;
    };
    symbol_store store(folder / "symbols", 1 << 20);
    pdb_file file;
    // In the key the GUID's first three fields are read as little-endian numbers: 20 21 22 23
    // gives 23222120, 24 25 gives 2524 and 26 27 gives 2726. The other eight bytes keep their
    // order, and the age 3 ends the key.
    const stored_symbol_file stored = store.add(write("orders.pdb", file.build().bytes));
    // The key a module's CodeView record with this GUID and age gives.
    EXPECT_EQ(stored.key, "232221202524272628292A2B2C2D2E2F3");
    EXPECT_EQ(stored.file_name, "orders.pdb");
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.list()[0].file_name, "orders.pdb");
    const auto image = store.image(stored.key);
    ASSERT_TRUE(image);
    // The image is a file beside the PDB, not the PDB itself, and names the stored PDB by its
    // absolute path.
    EXPECT_NE(*image, *store.find(stored.key));
    std::ifstream in(*image, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const auto identity = read_pe_file_identity(bytes);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->guid, guid);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(fs::absolute(*store.find(stored.key)).string()), std::string::npos);

    pdb_file damaged;
    // The file has eight blocks, so a block map at 0xFFFF lies outside it.
    damaged.build().put32(52, 0xFFFF);
    try {
        store.add(write("damaged.pdb", damaged.bytes));
        // Reached when add returns without throwing, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "added";
    } catch (const symbol_error& e) {
        EXPECT_NE(std::string(e.what()).find("a PDB whose stream directory or information stream "
                                             "cannot be read"),
                  std::string::npos)
            << e.what();
    }
    // The refused file must leave no entry behind, and removing the good one must take its image
    // away too.
    EXPECT_EQ(store.list().size(), 1u);
    EXPECT_TRUE(store.remove(stored.key));
    EXPECT_FALSE(store.image(stored.key));
    fs::remove_all(folder);
}

} // namespace
} // namespace tarquel::site
