#include "winservices/text_file.h"

#include "winservices/runtime_error.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

namespace tarquel {
namespace {

std::wstring temp_path(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

std::vector<std::wstring> lines_of(const std::wstring& path) {
    text_file file(path, file_mode::read);
    std::vector<std::wstring> lines;
    std::wstring line;
    while (file.read_line(line))
        lines.push_back(line);
    return lines;
}

TEST(TextFile, WritesAppendsAndReadsLines) {
    const std::wstring path = temp_path(L"tarquel_text_file.txt");
    ::DeleteFileW(path.c_str());
    text_file(path, file_mode::append).write_line(L"first");
    text_file(path, file_mode::append).write_line(L"second \xE9");
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"second \xE9"}), lines_of(path));

    text_file(path, file_mode::write).write_line(L"only");
    EXPECT_EQ((std::vector<std::wstring>{L"only"}), lines_of(path));
    ::DeleteFileW(path.c_str());
}

TEST(TextFile, AcceptsEveryLineEnd) {
    const std::wstring path = temp_path(L"tarquel_line_ends.txt");
    {
        std::ofstream raw(path.c_str(), std::ios::binary);
        raw << "a\r\nb\rc\nd\r\n\r\ne";
    }
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"", L"e"}), lines_of(path));
    ::DeleteFileW(path.c_str());
}

TEST(TextFile, MissingFilesAndFoldersRaise) {
    const std::wstring missing = temp_path(L"tarquel_no_such_file.txt");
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

// Reading is bounded: what is not a file of at most the given size is refused before it is read.
TEST(TextFile, ReadingRefusesAFolderAndAFileBeyondItsBound) {
    const std::wstring file = temp_path(L"tarquel_bounded.txt");
    const std::wstring folder = temp_path(L"tarquel_bounded_folder");
    {
        std::ofstream raw(file.c_str(), std::ios::binary);
        raw << "0123456789";
    }
    ::CreateDirectoryW(folder.c_str(), nullptr);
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
