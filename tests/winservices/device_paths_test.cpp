#include "winservices/device_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace tarquel {
namespace {

TEST(DevicePaths, LogPathsThatReachADevice) {
    const struct {
        const wchar_t* path;
        bool device;
    } cases[] = {
        // A device's name as the last part, in any case, with an extension, blanks or dots.
        {L"NUL", true},
        {L"nul", true},
        {L"COM1", true},
        {L"C:\\logs\\COM1.log", true},
        {L"C:\\logs\\com0", true},
        {L"C:\\logs\\LPT9.errors.log", true},
        {L"C:\\logs\\lpt1 .txt", true},
        {L"C:\\logs\\Aux  ", true},
        {L"C:\\logs\\PRN.", true},
        {L"C:\\logs\\CON...", true},
        {L"C:\\logs\\CON:", true},
        {L"C:\\logs\\NUL:stream", true},
        {L"C:/logs/NUL", true},
        {L"C:NUL", true},
        {L"..\\CONOUT$", true},
        {L"conin$", true},
        {L"C:\\logs\\COM\xB9.log", true},
        {L"C:\\logs\\LPT\xB3", true},
        {L"\\\\server\\share\\NUL.log", true},
        // Only the part the path ends in once "." and ".." are resolved counts.
        {L"C:\\logs\\NUL\\.", true},
        {L"C:\\logs\\NUL\\errors\\..", true},
        {L"C:\\NUL\\errors.log", false},
        {L"C:\\logs\\COM1\\..\\errors.log", false},
        // The device namespace, in every spelling the system accepts.
        {L"\\\\.\\pipe\\x", true},
        {L"\\\\.\\C:\\logs\\errors.log", true},
        {L"//./pipe/x", true},
        {L"\\/.\\mailslot\\x", true},
        {L"\\\\.", true},
        {L"\\\\?\\pipe\\x", true},
        {L"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {L"\\??\\pipe\\x", true},
        {L"//?/C:/logs/errors.log", true},
        // The verbatim prefix before a drive or a share is still a file on a disk.
        {L"\\\\?\\C:\\logs\\errors.log", false},
        {L"\\\\?\\unc\\server\\share\\errors.log", false},
        {L"\\??\\C:\\logs\\errors.log", false},
        {L"\\\\?\\C:\\logs\\NUL", true},
        // Names that only resemble a device.
        {L"C:\\logs\\errors.log", false},
        {L"C:\\logs\\COM10", false},
        {L"C:\\logs\\COMA.log", false},
        {L"C:\\logs\\CONSOLE.log", false},
        {L"C:\\logs\\ NUL", false},
        {L"C:\\logs\\NULL", false},
        {L"C:\\logs\\errors.nul", false},
        {L"C:\\logs\\LPT\xB4", false},
        {L"C:\\logs\\", false},
        {L"\\\\server\\share\\errors.log", false},
        {L"\\\\.x\\share\\errors.log", false},
        {L"errors.log", false},
        {L"", false},
        {L"C:\\logs\\caf\xE9.log", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(c.device, is_device_path(c.path));
    }
}

TEST(DevicePaths, AVeryLongPathAndEmbeddedNuls) {
    std::wstring long_path = L"C:\\";
    for (int i = 0; i < 20000; ++i)
        long_path += L"a\\..\\";
    EXPECT_FALSE(is_device_path(long_path + L"errors.log"));
    EXPECT_TRUE(is_device_path(long_path + L"NUL"));
    EXPECT_TRUE(is_device_path(std::wstring(L"C:\\logs\\NUL\0x", 14)));
    EXPECT_FALSE(is_device_path(std::wstring(L"C:\\logs\\x\0NUL", 13)));
}

} // namespace
} // namespace tarquel
