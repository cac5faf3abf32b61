// The platform names made from the version answers.
#include "core/platform_name.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// Identifier 2 has names of its own for 5.0 and 5.1, and the other versions here get the general
// NT name. Under identifier 1 the minor number works by range: 1, 10 and 89 give Windows 98, 90
// alone gives Millennium, and 91 falls back to Windows 95.
TEST(PlatformName, ByIdentifierAndVersion) {
    const struct {
        std::uint32_t id, major, minor;
        const wchar_t* name;
    } cases[] = {
        {2, 5, 0, L"Windows 2000"},
        {2, 5, 1, L"Windows XP"},
        {2, 5, 2, L"Windows NT"},
        {2, 6, 0, L"Windows NT"},
        {2, 4, 0, L"Windows NT"},
        {2, 6, 1, L"Windows NT"},
        {1, 4, 0, L"Windows 95"},
        {1, 4, 10, L"Windows 98"},
        {1, 4, 1, L"Windows 98"},
        {1, 4, 89, L"Windows 98"},
        {1, 4, 90, L"Windows Millennium"},
        {1, 4, 91, L"Windows 95"},
        {0, 3, 10, L"Win32s"},
        {3, 10, 0, L""},
    };
    for (const auto& c : cases) {
        // Several rows expect the same name, so the trace is what tells which one failed.
        SCOPED_TRACE(testing::Message() << c.id << " " << c.major << "." << c.minor);
        EXPECT_EQ(c.name, platform_name(c.id, c.major, c.minor));
    }
}

} // namespace
} // namespace tarquel
