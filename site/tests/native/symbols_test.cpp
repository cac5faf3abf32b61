// The site's side of symbol files: the stack and module identities read from a fault's
// variables as the library writes them, the identity of PE files, the store of symbol files and
// the symbolizer's answers.
#include "core/module_identity.h"
#include "site/console/stack_frames.h"
#include "site/logic/pe_file_identity.h"
#include "site/logic/reported_stack.h"
#include "site/symbols/common_frames.h"
#include "site/symbols/stack_symbols.h"
#include "site/symbols/symbol_store.h"
#include "site/symbols/symbolizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace tarquel::site {
namespace {

namespace fs = std::filesystem;

// Keeps just the low part of each character, so it is right for ASCII text alone, which is what
// the module names and versions in these tests are.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The sixteen bytes as they stand in a file. Written as a GUID, the first three fields have their
// bytes turned round, 13121110-1514-1716, and the last eight keep their order; ascending values
// make a wrong turn easy to see.
const std::array<std::uint8_t, 16> guid = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                           0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

// A fault's variables as the library writes them, with `modules` as its Modules items.
std::string fault_dump(const std::vector<std::string>& frames,
                       const std::vector<std::string>& modules) {
    // The Source line marks the variables as those of a fault; without it the stack is not read.
    // The items are numbered from 1, and frames and modules go in as given, without escaping, so a
    // test can put a damaged item in place.
    std::string dump = "<Source>wdltExceptionFilter</Source>\r\n<Stack>\r\n";
    for (std::size_t i = 0; i < frames.size(); ++i)
        dump += "  <Stack[" + std::to_string(i + 1) + "]>" + frames[i] + "</Stack[" +
                std::to_string(i + 1) + "]>\r\n";
    dump += "</Stack>\r\n<Modules>\r\n";
    for (std::size_t i = 0; i < modules.size(); ++i)
        dump += "  <Modules[" + std::to_string(i + 1) + "]>" + modules[i] + "</Modules[" +
                std::to_string(i + 1) + "]>\r\n";
    return dump + "</Modules>\r\n";
}

TEST(ReportedStack, ReadsWhatTheLibraryWrites) {
    tarquel::module_identity identity;
    identity.time_stamp = 0x5FF0A1B2;
    identity.image_size = 0x2C000;
    identity.codeview = tarquel::codeview_record{guid, 3, "orders.pdb"};
    // A module without a CodeView record, as opposed to the one above with a record of age 3. The
    // third module below has no identity at all, so the three ways to a key are covered.
    tarquel::module_identity bare;
    bare.time_stamp = 0x01020304;
    bare.image_size = 0x1000;
    const std::string variables =
        fault_dump({"orders.dll+&H00003305 (PostOrder+&H00000005)", "Host App.exe+&H00001000",
                    "&H00007FF612345678", "ntdll.dll+&H0001A2B3"},
                   {narrow(tarquel::module_identity_text(L"orders.dll", identity, L"1.2 \"beta\"")),
                    narrow(tarquel::module_identity_text(L"Host App.exe", bare, L"")),
                    narrow(tarquel::module_identity_text(L"ntdll.dll", std::nullopt, L"6.1"))});
    const reported_stack stack = read_reported_stack(variables);
    ASSERT_EQ(stack.frames.size(), 4u);
    // The part in parentheses, the nearest function and the distance from it, belongs to neither
    // the module nor the offset: the offset is 3305, not the 5 within the parentheses.
    EXPECT_EQ(stack.frames[0].module, "orders.dll");
    EXPECT_EQ(stack.frames[0].offset, 0x3305u);
    EXPECT_EQ(stack.frames[1].module, "Host App.exe");
    // A bare address is in no known module. The frame is still kept, with its text, so that the
    // stack has no gap.
    EXPECT_EQ(stack.frames[2].module, "");
    EXPECT_EQ(stack.frames[2].text, "&H00007FF612345678");
    ASSERT_EQ(stack.modules.size(), 3u);
    const reported_module* orders = module_named(stack, "ORDERS.DLL");
    ASSERT_TRUE(orders);
    // The quotes within the version must come back as they were, though the value itself stands
    // between quotes in the item.
    EXPECT_EQ(orders->file_version, "1.2 \"beta\"");
    EXPECT_EQ(orders->symbol_file, "orders.pdb");
    ASSERT_TRUE(orders->codeview);
    // The key of the module as reported is the key of its file's own CodeView record.
    EXPECT_EQ(symbol_key_of(*orders), symbol_key("other.dll", 0, std::pair(guid, 3u)));
    // The key is the GUID in its written order without dashes, followed by the age: bytes 10 11 12
    // 13 give 13121110, 14 15 give 1514, 16 17 give 1716, the rest follow in order, and the last 3
    // is the age.
    EXPECT_EQ(symbol_key_of(*orders), "131211101514171618191A1B1C1D1E1F3");
    // Without a CodeView record the key is made of the file name and the time stamp, in lower case
    // and with the space replaced by an underscore. With neither, as for ntdll.dll below, the key
    // is empty.
    EXPECT_EQ(symbol_key_of(*module_named(stack, "host app.exe")), "host_app.exe-01020304");
    EXPECT_EQ(symbol_key_of(*module_named(stack, "ntdll.dll")), "");
}

TEST(ReportedStack, ItemsOfOtherFormsAreLeftOut) {
    // Each item departs from the written form in some way, such as an open quote, two spaces,
    // seven digits in place of eight, a Guid without its Age, or a space at the end. An Age of
    // 4294967296 is one more than 32 bits hold.
    const char* const items[] = {
        "",
        "TimeStamp=&H01020304 ImageSize=&H00001000",
        "Name=\"\"",
        "Name=\"a.dll",
        "Name=\"a.dll\"  TimeStamp=&H01020304 ImageSize=&H00001000",
        "Name=\"a.dll\" TimeStamp=&H01020304",
        "Name=\"a.dll\" TimeStamp=&H0102030 ImageSize=&H00001000",
        "Name=\"a.dll\" TimeStamp=01020304 ImageSize=&H00001000",
        "Name=\"a.dll\" TimeStamp=&H01020304 ImageSize=&H00001000 Colour=\"red\"",
        "Name=\"a.dll\" TimeStamp=&H01020304 ImageSize=&H00001000 "
        "Guid={13121110-1514-1716-1819-1A1B1C1D1E1F}",
        "Name=\"a.dll\" TimeStamp=&H01020304 ImageSize=&H00001000 "
        "Guid={13121110-1514-1716-1819-1A1B1C1D1E1G} Age=1",
        "Name=\"a.dll\" TimeStamp=&H01020304 ImageSize=&H00001000 "
        "Guid={13121110-1514-1716-1819-1A1B1C1D1E1F} Age=4294967296",
        "Name=\"a.dll\" TimeStamp=&H01020304 ImageSize=&H00001000 ",
    };
    // A damaged item is dropped whole; no module with half its fields comes out of it.
    for (const char* item : items) {
        SCOPED_TRACE(item);
        EXPECT_TRUE(read_reported_stack(fault_dump({"a.dll+&H00000010"}, {item})).modules.empty());
    }
    // Frames of another form keep their text only.
    for (const char* frame : {"a.dll+&H0010", "+&H00000010", "a.dll+&H00000010x", "a.dll"}) {
        // Here the offset has too few digits, the module is missing, a letter follows the offset,
        // or there is no offset. Such a frame stays in the list with an empty module, so the
        // frames after it keep their positions.
        SCOPED_TRACE(frame);
        const reported_stack stack = read_reported_stack(fault_dump({frame}, {}));
        ASSERT_EQ(stack.frames.size(), 1u);
        EXPECT_EQ(stack.frames[0].module, "");
        EXPECT_EQ(stack.frames[0].text, frame);
    }
    // Only a fault's variables are read; the frames end at the bound.
    EXPECT_TRUE(
        read_reported_stack("<Stack>\r\n  <Stack[1]>a.dll+&H00000010</Stack[1]>\r\n</Stack>")
            .frames.empty());
    // 300 well-formed frames go in and exactly the bound comes out, so a longer stack is cut at
    // its outer end instead of refused.
    EXPECT_EQ(read_reported_stack(fault_dump(std::vector<std::string>(300, "a.dll+&H00000010"), {}))
                  .frames.size(),
              most_reported_frames);
}

// A PE file as the linker writes it: headers, a .text section, a .buildid section holding the
// debug directory and its CodeView record, and optionally a .debug_info section whose long name
// is in the string table after the symbol table.
struct pe_file {
    // This flag and the next are read by build(), so they must be set before it is called.
    bool dwarf = true;
    bool pe32_plus = true;
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x1000);
    // Copies the number in the machine's own byte order, which matches the file's format on a
    // little-endian machine. The offset and the four bytes after it must lie within bytes, as
    // nothing here checks that.
    void put32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void put16(std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
    void put64(std::size_t at, std::uint64_t v) { std::memcpy(&bytes[at], &v, 8); }

    // Writes the headers over whatever bytes holds, so it may be called again after a flag has
    // changed. Without dwarf the section count falls to 2 and the pointer to the symbol table to
    // 0, which puts the third header and the strings of an earlier build out of reach.
    pe_file& build() {
        bytes[0] = 'M';
        bytes[1] = 'Z';
        put32(0x3C, 0x80);
        std::memcpy(&bytes[0x80], "PE\0\0", 4);
        // The sizes are the fixed part plus sixteen directories of 8 bytes: 112 + 128 = 240 for
        // PE32+ and 96 + 128 = 224 for PE32. The section headers start right after, so a wrong
        // size here would move them.
        const std::uint16_t optional_size = pe32_plus ? 240 : 224;
        put16(0x86, static_cast<std::uint16_t>(dwarf ? 3 : 2));
        put32(0x88, 0x5FF0A1B2);
        put32(0x8C, dwarf ? 0x800 : 0); // the symbol table, no symbols: the strings follow it
        put16(0x94, optional_size);
        // The PE signature at 0x80 takes 4 bytes and the file header 20, which puts the optional
        // header at 0x98.
        const std::size_t optional = 0x98;
        put16(optional, pe32_plus ? 0x20B : 0x10B);
        if (pe32_plus)
            put64(optional + 24, 0x140000000ull);
        else
            put32(optional + 28, 0x400000);
        put32(optional + 56, 0x5000);
        const std::size_t directories = optional + (pe32_plus ? 112 : 96);
        put32(directories - 4, 16);
        // The debug directory is entry 6 of the table, at 6 * 8 = 48. Its address 0x3000 is one in
        // memory; a reader has to go through the section headers to reach offset 0x400 in the
        // file. Its size of 28 is that of one entry.
        put32(directories + 48, 0x3000); // the debug directory, in .buildid
        put32(directories + 52, 28);
        std::size_t section = optional + optional_size;
        // Writes one section header of 40 bytes and moves on to the next, so the order of the
        // calls is the order in the file. A name may have at most 8 characters and needs no ending
        // zero, which .buildid just fits.
        auto add = [&](const char* name, std::uint32_t address, std::uint32_t offset) {
            std::memcpy(&bytes[section], name, std::strlen(name));
            put32(section + 8, 0x200);
            put32(section + 12, address);
            put32(section + 16, 0x200);
            put32(section + 20, offset);
            section += 40;
        };
        add(".text", 0x1000, 0x200);
        add(".buildid", 0x3000, 0x400);
        if (dwarf) {
            // The name "/4" points to offset 4 of the string table, at 0x804, because .debug_info
            // is longer than the 8 characters of a header. The table's size of 16 counts its own 4
            // bytes and the 12 of the name with its ending zero.
            add("/4", 0x4000, 0x600);
            put32(0x800, 16); // the string table's size, then its strings from offset 4
            std::memcpy(&bytes[0x804], ".debug_info", 12);
        }
        // The directory's entry has type 2, CodeView, and places its record right behind itself:
        // 28 is 0x1C, hence 0x301C in memory and 0x41C in the file. The record's 25 bytes are
        // RSDS, the GUID, the age and an empty path's ending zero.
        put32(0x400 + 12, 2);
        put32(0x400 + 16, 25);
        put32(0x400 + 20, 0x301C);
        put32(0x400 + 24, 0x41C);
        std::memcpy(&bytes[0x41C], "RSDS", 4);
        std::memcpy(&bytes[0x420], guid.data(), 16);
        put32(0x430, 1);
        return *this;
    }
};

TEST(PeFileIdentity, WholeAndDamagedFiles) {
    // The three flags tell what must still be readable after the change. Damage to one part should
    // cost that part alone: a bad string table hides the debug section's name but leaves the
    // CodeView record.
    const struct {
        const char* what;
        std::function<void(pe_file&)> change;
        bool identity, codeview, dwarf;
    } cases[] = {
        {"whole", [](pe_file&) {}, true, true, true},
        {"32-bit",
         [](pe_file& f) {
             // The file has been built as 64-bit already; building it again moves the directories
             // and the sections to their places in the shorter header.
             f.pe32_plus = false;
             f.build();
         },
         true, true, true},
        {"stripped",
         [](pe_file& f) {
             f.dwarf = false;
             f.build();
         },
         true, true, false},
        {"empty", [](pe_file& f) { f.bytes.clear(); }, false, false, false},
        {"PE header out of range", [](pe_file& f) { f.put32(0x3C, 0xFFFFFFF0); }, false, false,
         false},
        {"cut in the optional header", [](pe_file& f) { f.bytes.resize(0xC0); }, false, false,
         false},
        {"cut before the record", [](pe_file& f) { f.bytes.resize(0x420); }, true, false, false},
        {"record of the NB10 kind", [](pe_file& f) { std::memcpy(&f.bytes[0x41C], "NB10", 4); },
         true, false, true},
        {"debug directory in no section", [](pe_file& f) { f.put32(0x98 + 112 + 48, 0x9000); },
         true, false, true},
        {"string table out of range", [](pe_file& f) { f.put32(0x8C, 0xFFFFFF00); }, true, true,
         false},
        {"sections beyond the end",
         [](pe_file& f) {
             // The header claims 65535 sections while the file ends at 0x300. The identity from
             // the headers remains, but the record at 0x41C and the strings at 0x800 are gone, and
             // a reader must not follow the count past the end.
             f.put16(0x86, 0xFFFF);
             f.bytes.resize(0x300);
         },
         true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh whole file, as the changes damage it in place.
        pe_file file;
        file.build();
        c.change(file);
        const auto identity = read_pe_file_identity(file.bytes);
        ASSERT_EQ(identity.has_value(), c.identity);
        if (!identity)
            continue;
        EXPECT_EQ(identity->time_stamp, 0x5FF0A1B2u);
        // The two formats keep the base at different offsets and in different widths, 8 bytes at
        // 24 or 4 bytes at 28, so the expected value follows the flag.
        EXPECT_EQ(identity->image_base, file.pe32_plus ? 0x140000000ull : 0x400000ull);
        EXPECT_EQ(identity->has_codeview, c.codeview);
        EXPECT_EQ(identity->has_dwarf, c.dwarf);
        if (c.codeview) {
            EXPECT_EQ(identity->guid, guid);
            EXPECT_EQ(identity->age, 1u);
        }
    }
}

// The folder exists as long as the object and is removed with its contents. Its name comes from
// the process id, so tests run as separate processes do not meet, but two objects alive in one
// process would share a folder and the first to go would delete it for both.
struct temporary_folder {
    fs::path path = fs::temp_directory_path() / ("tarquel-symbols-" + std::to_string(::getpid()));
    temporary_folder() { fs::create_directories(path); }
    ~temporary_folder() { fs::remove_all(path); }
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before its path is returned.
    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream(path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path / name;
    }
};

TEST(SymbolStore, KeepsFilesByIdentityAndRefusesOthers) {
    temporary_folder folder;
    // The limit of 8192 bytes lets the built file of 4096 bytes in, and the file of 8193 bytes
    // below is one byte over it.
    symbol_store store(folder.path / "symbols", 8192);
    EXPECT_TRUE(store.list().empty());
    pe_file file;
    const fs::path built = folder.write("orders.dll", file.build().bytes);
    const stored_symbol_file stored = store.add(built);
    EXPECT_EQ(stored.key, "131211101514171618191A1B1C1D1E1F1");
    EXPECT_EQ(stored.file_name, "orders.dll");
    ASSERT_EQ(store.list().size(), 1u);
    // A file lies in a folder named by its key, under its own name, so two builds of orders.dll do
    // not meet.
    EXPECT_EQ(store.find(stored.key), folder.path / "symbols" / stored.key / "orders.dll");
    // The same build again, under another name, takes the place of the first.
    store.add(folder.write("orders copy.dll", file.bytes));
    ASSERT_EQ(store.list().size(), 1u);
    // The bytes and so the key are the same, hence one file in the list. The space in the new name
    // has become an underscore.
    EXPECT_EQ(store.list()[0].file_name, "orders_copy.dll");

    pe_file stripped;
    stripped.dwarf = false;
    const struct {
        fs::path file;
        const char* message;
    } refused[] = {
        {folder.write("notes.txt", {'h', 'i'}), "neither a PE file"},
        {folder.write("stripped.dll", stripped.build().bytes), "carries no debug information"},
        {folder.write("large.dll", std::vector<std::uint8_t>(8193)), "over the limit of 8192"},
        {folder.path / "missing.dll", "cannot be read"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.message);
        try {
            store.add(r.file);
            // Reached only if the store took the file; the test fails here because no exception
            // would otherwise be noticed.
            ADD_FAILURE() << "added";
        } catch (const symbol_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(store.list().size(), 1u);
    // A key that is not that of a stored file removes nothing. As paths, ".." and "../symbols"
    // would lead from the store's folder to its parent and back to itself, and an empty key would
    // name the folder itself.
    for (const char* key : {"..", "../symbols", "FFFF", ""})
        EXPECT_FALSE(store.remove(key)) << key;
    // Succeeds only if the refused keys above have left the file in place.
    EXPECT_TRUE(store.remove(stored.key));
    EXPECT_TRUE(store.list().empty());
    EXPECT_FALSE(store.find(stored.key));
}

TEST(SymbolizerAnswer, StrictForm) {
    using lines = std::vector<std::string>;
    // An answer is pairs of lines, the function and then its file, line and column, with the
    // innermost inlined function first. Four lines therefore give two places.
    const auto inlined =
        parse_symbolizer_answer({"inner", "/src/a.cpp:10:3", "outer(int)", "C:\\src\\b.cpp:20:0"});
    ASSERT_TRUE(inlined);
    ASSERT_EQ(inlined->size(), 2u);
    EXPECT_EQ((*inlined)[0].function, "inner");
    EXPECT_EQ((*inlined)[0].file, "/src/a.cpp");
    EXPECT_EQ((*inlined)[0].line, 10u);
    // The line and column are taken from the right end, so the colon after the drive letter stays
    // in the file name.
    EXPECT_EQ((*inlined)[1].file, "C:\\src\\b.cpp");
    EXPECT_EQ((*inlined)[1].line, 20u);
    const auto unknown = parse_symbolizer_answer({"??", "??:0:0"});
    ASSERT_TRUE(unknown);
    // An answer that the place is unknown is well formed and gives an empty list. It must stay
    // distinct from the missing value that stands for an answer out of form.
    EXPECT_TRUE(unknown->empty());
    for (const lines& wrong :
         {lines{}, lines{"f"}, lines{"f", "a.cpp"}, lines{"f", "a.cpp:x:1"}, lines{"f", "a.cpp:1:"},
          lines{"", "a.cpp:1:1"}, lines(2 * most_places + 2, "f")}) {
        // The empty case has no last line, and back() on an empty vector is undefined, hence the
        // test first.
        SCOPED_TRACE(wrong.empty() ? "" : wrong.back());
        EXPECT_FALSE(parse_symbolizer_answer(wrong));
    }
}

// Programs in place of llvm-symbolizer, for what the real one does not do on request: staying
// silent, and answering out of form.
TEST(Symbolizer, TimeLimitFormAndFilesOfTheChild) {
    temporary_folder folder;
    // Writes a shell script and makes it executable. The stream is closed at the end of its
    // statement, which has to come before the script is run: Linux refuses to execute a file that
    // is still open for writing.
    auto script = [&](const char* name, const std::string& body) {
        const fs::path path = folder.path / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    // With exec the sleep takes the place of the shell, so there is a single process to stop, and
    // no sleep is left behind when it ends.
    symbolizer silent({script("silent", "exec sleep 60"), std::chrono::milliseconds(300), 16, 4});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(silent.places("/no/file", 0x1000));
    // The bound lies far above the limit of 300 ms, so a slow machine passes, and well below the
    // 60 seconds of the sleep, so waiting for the child to end fails.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // Replies to each line with one line of text and the empty line that ends an answer. The reply
    // arrives in time but is no pair of function and place, so it is the form that is refused
    // here.
    symbolizer garbled({script("garbled", "while read line; do echo nonsense; echo; done"),
                        std::chrono::milliseconds(5000), 16, 4});
    EXPECT_FALSE(garbled.places("/no/file", 0x1000));
    EXPECT_FALSE(garbled.places("/no/\"file", 0x1000));
    // The child has none of the site's files open: only its socket and /dev/null.
    const fs::path listing = folder.path / "open_files";
    // Stays open while the child below is started, so that it would appear in the child's list if
    // open files were passed on.
    std::ofstream held(folder.path / "held");
    // $$ is the shell's own process id, so ls lists the files of the child and not its own. The
    // script answers after ls has ended, so the listing is complete once places() returns.
    symbolizer listing_files({script("listing", "ls -l /proc/$$/fd > '" + listing.string() +
                                                    "'; read line; echo ??; echo ??:0:0; echo"),
                              std::chrono::milliseconds(5000), 16, 4});
    EXPECT_TRUE(listing_files.places("/no/file", 0x1000));
    std::ifstream listed(listing);
    const std::string files{std::istreambuf_iterator<char>(listed), {}};
    // Shows that the listing was really written; without this an empty file would pass the next
    // check as well.
    EXPECT_NE(files.find("/dev/null"), std::string::npos) << files;
    EXPECT_EQ(files.find("held"), std::string::npos) << files;
    // A program that cannot be started gives no answer, like one that is silent or out of form.
    symbolizer missing({"/no/such/symbolizer", std::chrono::milliseconds(5000), 16, 4});
    EXPECT_FALSE(missing.places("/no/file", 0x1000));
    // The real one knows nothing of a file that is not there, and says so in form.
    symbolizer real;
    const auto none = real.places((folder.path / "absent.dll").string(), 0x1000);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

} // namespace
} // namespace tarquel::site

namespace tarquel::site {
namespace {

TEST(StackFrames, EveryValueIsEscapedAndOnlyFaultsHaveAStack) {
    // The markup is put in the module's name, the function in parentheses and the version, three
    // values that reach the page from a report. Without the escaping they would become tags in it.
    const std::string html = stack_frames_html(
        fault_dump(
            {"<b>.dll+&H00000010", "a.dll+&H00000020 (<i>+&H00000001)"},
            {"Name=\"<b>.dll\" TimeStamp=&H01020304 ImageSize=&H00001000 FileVersion=\"<u>\""}),
        nullptr);
    EXPECT_NE(html.find("<td>&lt;b&gt;.dll+&amp;H00000010</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("(&lt;i&gt;+&amp;H00000001)"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>&lt;u&gt;</td>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // Variables that are not a fault's give an empty text, not a table without rows.
    EXPECT_EQ(stack_frames_html("<Total>12</Total>", nullptr), "");
}

TEST(StackFrames, JsonListsEachFrameWithItsPlaces) {
    EXPECT_EQ(stack_frames_json(fault_dump({"a\"b.dll+&H00000010", "&H00401000"}, {}), nullptr),
              "[{\"frame\":\"a\\\"b.dll+\\u0026H00000010\",\"module\":\"a\\\"b.dll\",\"offset\":16,"
              "\"places\":[]},{\"frame\":\"\\u0026H00401000\",\"module\":\"\",\"offset\":0,"
              "\"places\":[]}]");
    // Still a valid JSON value, so a reader need not treat an incident without a stack apart.
    EXPECT_EQ(stack_frames_json("<Total>12</Total>", nullptr), "[]");
}

symbolized_frame frame(const std::string& module, std::uint32_t offset,
                       std::vector<source_place> places = {}) {
    return {{module + "+&H" + std::to_string(offset), module, offset}, std::move(places)};
}

TEST(CommonFrames, TheInnermostFramesEveryStackShares) {
    // third_moved differs from third in its line alone, and the inlined helper comes before the
    // function that holds it, the order in which places are given.
    const source_place third{"third", "chain.cpp", 15, 0}, third_moved{"third", "chain.cpp", 16, 0},
        inlined{"helper", "chain.h", 3, 0}, second{"second", "chain.cpp", 21, 0};
    // Another build puts the same functions at other offsets: named, they are alike.
    const std::vector<symbolized_frame> a = {frame("h.exe", 0x10, {inlined, third}),
                                             frame("h.exe", 0x20, {second}), frame("h.exe", 0x30),
                                             frame("k.dll", 0x40)};
    // The first two frames differ from those of the other stack in their offsets but carry the
    // same names. The third has no name and the same offset, and the fourth has another offset,
    // 0x41 against 0x40, so three are shared.
    const std::vector<symbolized_frame> b = {frame("h.exe", 0x11, {inlined, third}),
                                             frame("h.exe", 0x21, {second}), frame("h.exe", 0x30),
                                             frame("k.dll", 0x41)};
    // The comparison runs from the innermost frame and stops at the first difference. Frames with
    // places must agree in all of them, the line included; frames without are compared by module
    // and offset. A bare address is not shared even with an equal one, and a named frame does not
    // match an unnamed one.
    const struct {
        const char* what;
        std::vector<std::vector<symbolized_frame>> stacks;
        std::size_t shared;
    } cases[] = {
        {"no stacks", {}, 0},
        {"one stack", {a}, 4},
        {"named alike, then the same module and offset", {a, b}, 3},
        {"a shorter stack", {a, {a[0], a[1]}}, 2},
        {"another line", {a, {frame("h.exe", 0x10, {inlined, third_moved})}}, 0},
        {"named in one, not in the other", {a, {frame("h.exe", 0x10)}}, 0},
        {"the same offset in another module", {{frame("h.exe", 0x30)}, {frame("k.dll", 0x30)}}, 0},
        {"frames in no module", {{frame("", 0)}, {frame("", 0)}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The frames returned are those of the first stack: for the two builds the texts are those
        // of the first, though the second has other offsets. The size is asserted first, as the
        // loop indexes by it.
        const auto common = common_top_frames(c.stacks);
        ASSERT_EQ(common.size(), c.shared);
        for (std::size_t i = 0; i < common.size(); ++i)
            EXPECT_EQ(common[i].frame.text, c.stacks[0][i].frame.text);
    }
    const std::string html = common_frames_html(
        {fault_dump({"h.exe+&H00000010", "h.exe+&H00000020"}, {}),
         fault_dump({"h.exe+&H00000010", "k.dll+&H00000020"}, {}), "<Total>12</Total>"},
        40, nullptr);
    // Of the three texts given two are faults, so 2 is the number of stacks compared, while 40 is
    // the total passed in.
    EXPECT_NE(html.find("the newest 2 faults of 40 share"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>h.exe+&amp;H00000010</td>"), std::string::npos) << html;
    // The second frames have the same offset in different modules, so neither may appear on the
    // page.
    EXPECT_EQ(html.find("H00000020"), std::string::npos) << html;
    EXPECT_EQ(common_frames_html({"<Total>12</Total>"}, 1, nullptr), "");
}

} // namespace
} // namespace tarquel::site
