// The identity of a module read from its headers in memory: a table of whole and damaged images.
#include "core/module_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace tarquel {
namespace {

// A small image as the loader maps it: headers, a debug directory at &H200 and its record at
// &H240. `pe32_plus` chooses the 64-bit optional header.
struct image_builder {
    bool pe32_plus = true;
    // The buffer starts zeroed, so a field that build() doesn't write reads as 0. That also
    // supplies the NUL bytes after the symbol file name.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x400);

    // Copies the value in the machine's own byte order, which is the little-endian order the
    // headers use on Windows. The offset isn't checked: all four bytes must lie inside the buffer,
    // so a damage that shrinks it must not write past the new end.
    void put32(std::size_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
    void put16(std::size_t at, std::uint16_t value) { std::memcpy(&bytes[at], &value, 2); }
    // The PE header sits at 0x80; the optional header follows its 4-byte signature and the 20-byte
    // file header, at 0x98.
    std::size_t optional() const { return 0x80 + 24; }
    // The directory table starts 112 bytes into a PE32+ optional header and 96 into a PE32 one.
    // The directory count is the four bytes just before it in both, hence directories() - 4
    // elsewhere.
    std::size_t directories() const { return optional() + (pe32_plus ? 112 : 96); }

    image_builder& build() {
        bytes[0] = 'M';
        bytes[1] = 'Z';
        put32(0x3C, 0x80);
        std::memcpy(&bytes[0x80], "PE\0\0", 4);
        put32(0x80 + 4 + 4, 0x5FF0A1B2);                                         // TimeDateStamp
        // The size covers the fixed part and 16 directories of 8 bytes: 112 + 128 = 240, or 96 +
        // 128 = 224.
        put16(0x80 + 4 + 16, static_cast<std::uint16_t>(pe32_plus ? 240 : 224)); // optional size
        put16(optional(), pe32_plus ? 0x20B : 0x10B);
        // This offset is the same in both kinds: PE32+ has no BaseOfData, and its ImageBase is
        // wider by the same four bytes.
        put32(optional() + 56, 0x0002C000); // SizeOfImage
        put32(directories() - 4, 16);       // NumberOfRvaAndSizes
        // Entry 6 is the debug directory: its address, then its size. 28 bytes make exactly one
        // debug entry.
        put32(directories() + 8 * 6, 0x200);
        put32(directories() + 8 * 6 + 4, 28);
        put32(0x200 + 12, 2); // CodeView
        // 24 bytes hold the "RSDS" mark, the GUID and the age. The other 13 hold "orders.pdb", its
        // NUL and two spare zero bytes, so here the name ends at the NUL and not at the record's
        // end.
        put32(0x200 + 16, 24 + 13);
        // This is the record's address in the mapped image. The file pointer in the next field
        // stays 0, so a reader that used it would not find the record.
        put32(0x200 + 20, 0x240);
        std::memcpy(&bytes[0x240], "RSDS", 4);
        // Rising bytes show the GUID's byte order in the text: the first three fields are
        // little-endian, so 10 11 12 13 prints as 13121110, while the last eight bytes print in
        // order.
        for (std::uint8_t i = 0; i < 16; ++i)
            bytes[0x244 + i] = static_cast<std::uint8_t>(0x10 + i);
        put32(0x254, 3);
        std::memcpy(&bytes[0x258], "orders.pdb", 11);
        return *this;
    }
};

TEST(ModuleIdentity, WholeImagesOfBothKinds) {
    for (const bool plus : {true, false}) {
        SCOPED_TRACE(plus ? "PE32+" : "PE32");
        image_builder image{plus};
        const auto identity = read_module_identity(image.build().bytes);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->time_stamp, 0x5FF0A1B2u);
        EXPECT_EQ(identity->image_size, 0x0002C000u);
        ASSERT_TRUE(identity->codeview);
        EXPECT_EQ(identity->codeview->age, 3u);
        EXPECT_EQ(identity->codeview->symbol_file, "orders.pdb");
        // A quote inside the file version is doubled in the text.
        EXPECT_EQ(module_identity_text(L"orders.dll", identity, L"1.2 \"beta\""),
                  L"Name=\"orders.dll\" TimeStamp=&H5FF0A1B2 ImageSize=&H0002C000 "
                  L"FileVersion=\"1.2 \"\"beta\"\"\" Guid={13121110-1514-1716-1819-1A1B1C1D1E1F} "
                  L"Age=3 SymbolFile=\"orders.pdb\"");
    }
}

// Each damage: whether the identity is still read, and whether its CodeView record is.
TEST(ModuleIdentity, DamagedHeaders) {
    // Every case starts from a whole PE32+ image. Damage up to the optional header loses the
    // identity; damage to the debug data loses only the CodeView record. Six directories stop just
    // short of entry 6, and a size of 112 + 40 ends where entry 5 does, before the debug entry at
    // 48. Addresses such as 0xFFFFFFF0 would wrap to a small number if a length were added in 32
    // bits.
    const struct {
        const char* what;
        std::function<void(image_builder&)> damage;
        bool identity;
        bool codeview;
    } cases[] = {
        {"empty", [](image_builder& i) { i.bytes.clear(); }, false, false},
        {"no MZ", [](image_builder& i) { i.bytes[0] = 'X'; }, false, false},
        {"cut inside the DOS header", [](image_builder& i) { i.bytes.resize(0x3E); }, false, false},
        {"PE header beyond the end", [](image_builder& i) { i.put32(0x3C, 0xFFFFFFF0); }, false,
         false},
        {"PE header at the very end", [](image_builder& i) { i.put32(0x3C, 0x3FE); }, false, false},
        {"no PE signature", [](image_builder& i) { i.bytes[0x81] = 'X'; }, false, false},
        {"unknown optional header", [](image_builder& i) { i.put16(i.optional(), 0x107); }, false,
         false},
        {"optional header too short", [](image_builder& i) { i.put16(0x80 + 20, 60); }, false,
         false},
        {"cut inside the optional header", [](image_builder& i) { i.bytes.resize(0xA0); }, false,
         false},
        {"cut after the headers", [](image_builder& i) { i.bytes.resize(0x200); }, true, false},
        {"no debug directory", [](image_builder& i) { i.put32(i.directories() + 48, 0); }, true,
         false},
        {"six directories only", [](image_builder& i) { i.put32(i.directories() - 4, 6); }, true,
         false},
        {"optional header ends before the debug entry",
         [](image_builder& i) { i.put16(0x80 + 20, static_cast<std::uint16_t>(112 + 40)); }, true,
         false},
        {"debug directory out of range",
         [](image_builder& i) { i.put32(i.directories() + 48, 0xFFFFFFF0); }, true, false},
        {"record out of range", [](image_builder& i) { i.put32(0x200 + 20, 0xFFFFFFF0); }, true,
         false},
        {"record longer than the image", [](image_builder& i) { i.put32(0x200 + 16, 0x1000); },
         true, false},
        {"record too short", [](image_builder& i) { i.put32(0x200 + 16, 20); }, true, false},
        {"record of the NB10 kind",
         [](image_builder& i) { std::memcpy(&i.bytes[0x240], "NB10", 4); }, true, false},
        {"entry of another type", [](image_builder& i) { i.put32(0x200 + 12, 13); }, true, false},
        {"huge directory size", [](image_builder& i) { i.put32(i.directories() + 52, 0xFFFFFFFF); },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        image_builder image;
        image.build();
        c.damage(image);
        const auto identity = read_module_identity(image.bytes);
        EXPECT_EQ(identity.has_value(), c.identity);
        // The identity is tested first because there is no record to ask for without one.
        EXPECT_EQ(identity && identity->codeview, c.codeview);
    }
}

TEST(ModuleIdentity, SymbolFileNameIsBoundedByItsRecord) {
    image_builder image;
    image.build();
    // No NUL within the record: the name ends with it.
    image.put32(0x200 + 16, 24 + 6);
    // The record now ends after 24 + 6 bytes. ".pdb" still follows in the image, so a reader that
    // looked only for the NUL would return the whole name.
    const auto identity = read_module_identity(image.bytes);
    ASSERT_TRUE(identity && identity->codeview);
    EXPECT_EQ(identity->codeview->symbol_file, "orders");
    // Bytes outside printable ASCII are written as "?".
    image.bytes[0x258] = 0xE9;
    // A quote is printable, yet in the symbol file name it is expected as "?" too, not doubled as
    // in the file version.
    image.bytes[0x259] = '"';
    EXPECT_EQ(module_identity_text(L"o.dll", read_module_identity(image.bytes), L""),
              L"Name=\"o.dll\" TimeStamp=&H5FF0A1B2 ImageSize=&H0002C000 "
              L"Guid={13121110-1514-1716-1819-1A1B1C1D1E1F} Age=3 SymbolFile=\"??ders\"");
    // Without an identity only the name is written; the version passed in is left out as well.
    EXPECT_EQ(module_identity_text(L"o.dll", std::nullopt, L"1.0"), L"Name=\"o.dll\"");
}

} // namespace
} // namespace tarquel
