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

} // namespace
} // namespace tarquel
