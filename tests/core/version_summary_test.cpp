// The version summaries made from a file's fixed version block, and the translation key.
#include "core/version_summary.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

TEST(VersionSummary, PartsStatusWordsAndTarget) {
    const struct {
        fixed_file_version block;
        const wchar_t* separator;
        const wchar_t* text;
    } cases[] = {
        {{0x00060000, 0x26360000, 0, 0x40004}, L".", L"Ver 6.0.9782.0, Status , target NT-Win32"},
        {{0x9C400001, 0xFFFF0002, 0x3, 0x10004},
         L".",
         L"Ver 40000.1.65535.2, Status Debug PreRel , target DOS-Win32"},
        {{0x00010002, 0x00030004, 0x3F, 0x10001},
         L", ",
         L"Ver 1, 2, 3, 4, Status Debug PreRel Patched Private Info Special , target DOS-Win16"},
        {{0, 0, 0x40 | 0x4, 0x20002}, L".", L"Ver 0.0.0.0, Status Patched , target OS/2-16 PM-16"},
        {{0, 0, 0x8, 0x30003}, L"", L"Ver 0000, Status Private , target OS/2-16 PM-32"},
        {{0, 0, 0, 0x4}, L".", L"Ver 0.0.0.0, Status , target Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(c.text, version_summary(c.block, c.separator));
    }
}

TEST(VersionSummary, TranslationKeyIsLanguageThenCodePage) {
    const unsigned char us_unicode[4] = {0x09, 0x04, 0xB0, 0x04};
    EXPECT_EQ(L"040904B0", translation_key(us_unicode));
    const unsigned char german_ansi[4] = {0x07, 0x04, 0xE4, 0x04};
    EXPECT_EQ(L"040704E4", translation_key(german_ansi));
}

} // namespace
} // namespace tarquel
