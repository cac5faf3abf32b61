/*
 * Checks the positions that GetDirExt finds in drive paths, network paths and malformed ones.
 */
#include "winservices/path_positions.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

TEST(GetDirExt, PositionsOfRootFileAndExtension) {
    // Positions count from 1: in C:\Dir\Name.ext the root's backslash is 3, N is 8 and the dot 12.
    // C:\Dir.d\Name has 13 characters and no extension, which gives 14, one past the end.
    const struct {
        const wchar_t* path;
        int file, root, extension;
    } cases[] = {
        {L"C:\\Dir\\Name.ext", 8, 3, 12},
        {L"c:\\dir\\name.ext", 8, 3, 12},
        {L"\\\\server\\share\\x.txt", 16, 15, 17},
        {L"C:\\Dir.d\\Name", 10, 3, 14},
        {L"C:\\a.b.c", 4, 3, 7},
        {L"C:\\", 4, 3, 4},
        {L"\\\\server", 3, -1, 9},
        {L"\\single\\x", -1, -1, -1},
        {L"_x.txt", -1, -1, -1},
        {L"1:\\x.y", 4, -1, 5},
        {L"C:x.y", -1, -1, 4},
        {L"", -1, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        // A -1 in a row also covers an output that the call leaves untouched.
        int file = -1, root = -1, extension = -1;
        GetDirExt(c.path, file, root, extension);
        EXPECT_EQ(c.file, file);
        EXPECT_EQ(c.root, root);
        EXPECT_EQ(c.extension, extension);
    }
}

} // namespace
} // namespace tarquel
