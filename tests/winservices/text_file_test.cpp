/*
 * Writes and reads small files in the temporary folder through text_file and checks which paths it
 * refuses to open. A file is opened by the constructor and closed when the object goes, so the
 * tests control the order of access by scope or by temporaries. Failures come out of the
 * constructor as runtime_error, and the tests compare its number: 53 for a missing file, 76 for a
 * missing folder, 52 for a device's name and 75 for a folder or a file that is too large.
 */
#include "winservices/text_file.h"

#include "tests/support/files.h"
#include "winservices/device_paths.h"
#include "winservices/runtime_error.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarquel {
namespace {

using test::temp_path;

// Opens the file anew at each call and closes it on return, so the test can write to it or delete
// it straight afterwards.
std::vector<std::wstring> lines_of(const std::wstring& path) {
    text_file file(path, file_mode::read);
    std::vector<std::wstring> lines;
    std::wstring line;
    while (file.read_line(line))
        lines.push_back(line);
    return lines;
}

TEST(TextFile, WritesAppendsAndReadsLines) {
    // A file left by an earlier run is deleted first, because append would add to its lines.
    const std::wstring path = temp_path(L"tarquel_text_file.txt");
    ::DeleteFileW(path.c_str());
    // The temporary closes the file at the end of the statement, so the next one finds the
    // finished line and adds to it.
    text_file(path, file_mode::append).write_line(L"first");
    text_file(path, file_mode::append).write_line(L"second \xE9");
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"second \xE9"}), lines_of(path));

    // Write mode starts the file afresh: both earlier lines must be gone.
    text_file(path, file_mode::write).write_line(L"only");
    EXPECT_EQ((std::vector<std::wstring>{L"only"}), lines_of(path));
    ::DeleteFileW(path.c_str());
}

TEST(TextFile, AcceptsEveryLineEnd) {
    const std::wstring path = temp_path(L"tarquel_line_ends.txt");
    {
        // Binary mode keeps the stream from changing the line ends, and the inner scope closes the
        // file before it is read.
        std::ofstream raw(path.c_str(), std::ios::binary);
        raw << "a\r\nb\rc\nd\r\n\r\ne";
    }
    // A \r\n pair counts as one line end, and so does a single \r or \n. The two pairs after d
    // give one empty line, and the e at the end is a line though nothing follows it.
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"", L"e"}), lines_of(path));
    ::DeleteFileW(path.c_str());
}

TEST(TextFile, MissingFilesAndFoldersRaise) {
    const std::wstring missing = temp_path(L"tarquel_no_such_file.txt");
    // Caught by hand and not with EXPECT_THROW, because the number of the error is what matters
    // here.
    try {
        text_file file(missing, file_mode::read);
        ADD_FAILURE() << "opened a missing file";
    } catch (const runtime_error& error) {
        EXPECT_EQ(53, error.number());
    }
    try {
        text_file file(temp_path(L"no_such_folder\\log.txt"), file_mode::append);
        ADD_FAILURE() << "opened a file in a missing folder";
    } catch (const runtime_error& error) {
        EXPECT_EQ(76, error.number());
    }
}

// Only files on a disk are opened, in every mode: a device's name is refused before anything is
// opened, and a device that only shows itself once opened is closed again.
TEST(TextFile, DevicesAreNotOpened) {
    // Ends in a backslash so that the cases can add a name directly.
    const std::wstring folder = temp_path(L"tarquel_text_file_devices\\");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // The \xFF2E\xFF35\xFF2C case is NUL in full-width letters, which turns into the plain name
    // when converted to a code page. The case with a NUL inside gives its length of 8, since the
    // text would otherwise end after "log".
    const struct {
        const char* name;
        std::wstring path;
    } cases[] = {
        {"the null device", L"NUL"},
        {"a serial port", L"com1"},
        {"a port's name with an extension", folder + L"LPT1.log"},
        {"the console", L"CONOUT$"},
        {"a pipe", L"\\\\.\\pipe\\tarquel_text_file"},
        {"a name that the code page writes as a device's", L"\xFF2E\xFF35\xFF2C"},
        {"a device's name once \"..\" is resolved", folder + L"NUL\\x\\.."},
        {"a NUL inside the path", folder + std::wstring(L"log\0.txt", 8)},
        {"a Unix device behind an ordinary name", L"Z:\\dev\\null"},
    };
    EXPECT_FALSE(is_device_path(L"Z:\\dev\\null")) << "only the opened file shows it";
    for (const auto& c : cases) {
        // Each mode is tried because write and append could create a file where read would just
        // fail.
        for (const file_mode mode : {file_mode::read, file_mode::write, file_mode::append}) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << static_cast<int>(mode));
            try {
                text_file file(c.path, mode);
                ADD_FAILURE() << "opened";
            } catch (const runtime_error& error) {
                EXPECT_EQ(52, error.number());
            }
        }
    }
    // With an error code the query does not throw. It gives false if the folder cannot be read, so
    // a missing folder fails the test too.
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(folder), ignored))
        << "nothing made in the folder";
    ::RemoveDirectoryW(folder.c_str());
}

// Reading is bounded: what is not a file of at most the given size is refused before it is read.
TEST(TextFile, ReadingRefusesAFolderAndAFileBeyondItsBound) {
    const std::wstring file = temp_path(L"tarquel_bounded.txt");
    const std::wstring folder = temp_path(L"tarquel_bounded_folder");
    {
        std::ofstream raw(file.c_str(), std::ios::binary);
        raw << "0123456789";
    }
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // The bound is inclusive: the file has ten bytes, so 10 opens it and 9 does not. The folder
    // gets a generous bound, so its refusal cannot come from its size.
    const struct {
        const char* row;
        const std::wstring& path;
        std::uint64_t largest;
        bool opens;
    } rows[] = {{"a file of exactly the bound", file, 10, true},
                {"a file one byte beyond it", file, 9, false},
                {"a folder", folder, 1000, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        try {
            text_file opened(row.path, file_mode::read, row.largest);
            // Reached when the constructor did not throw; the handler below covers the other
            // outcome, so each row is checked on one of the two ways.
            EXPECT_TRUE(row.opens);
        } catch (const runtime_error& error) {
            EXPECT_FALSE(row.opens);
            EXPECT_EQ(75, error.number());
        }
    }
    ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

} // namespace
} // namespace tarquel
