// The texts made from platform answers: platform names, version summaries, display names and the
// stored-diagnosis file name.
#include "core/display_name.h"
#include "core/platform_name.h"
#include "core/report_file_name.h"
#include "core/version_summary.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// Rows with no name of their own show the fallbacks: identifier 2 falls back to "Windows NT",
// identifier 1 to "Windows 95", and an unknown identifier gives empty text. For identifier 1 the
// minor versions 1, 10 and 89 all give "Windows 98", 90 alone is "Windows Millennium", and 91 is
// back at the fallback.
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
        SCOPED_TRACE(testing::Message() << c.id << " " << c.major << "." << c.minor);
        EXPECT_EQ(c.name, platform_name(c.id, c.major, c.minor));
    }
}

// The block holds the high and low version words, the flags and the target system. Each version
// word is split into two unsigned 16-bit halves, high half first: 0x26360000 gives 9782 and 0, and
// 0xFFFF stays 65535 instead of turning negative.
TEST(VersionSummary, PartsStatusWordsAndTarget) {
    const struct {
        // Each status word brings its own closing blank, so no flags at all give "Status ,
        // target". Bits without a word are passed over: 0x40 with 0x4 gives only "Patched".
        fixed_file_version block;
        // The separator goes between the four numbers as it is, so an empty one runs them together
        // as "0000".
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

// The four bytes are two little-endian 16-bit words. 09 04 reads as 0409 and B0 04 as 04B0, and
// they are joined as four capital hex digits each, the form in which a version resource names its
// string tables.
TEST(VersionSummary, TranslationKeyIsLanguageThenCodePage) {
    const unsigned char us_unicode[4] = {0x09, 0x04, 0xB0, 0x04};
    EXPECT_EQ(L"040904B0", translation_key(us_unicode));
    const unsigned char german_ansi[4] = {0x07, 0x04, 0xE4, 0x04};
    EXPECT_EQ(L"040704E4", translation_key(german_ansi));
}

// The name ends at the first dot and then loses the blanks on both sides: " A . B . C" is cut to "
// A " and trimmed to "A". A name that begins with a dot therefore ends up empty.
TEST(DisplayName, CompanyNameCut) {
    const struct {
        const wchar_t* company;
        const wchar_t* cut;
    } cases[] = {
        {L"Example Corp. Ltd", L"Example Corp"},
        {L"  Example Corp  ", L"Example Corp"},
        {L" A . B . C", L"A"},
        {L".NET people", L""},
        {L"", L""},
        {L"   ", L""},
        {L"Caf\xE9 Soft", L"Caf\xE9 Soft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.company)));
        EXPECT_EQ(c.cut, cut_company_name(c.company));
    }
}

// When the two company names match without regard to case, the module's file name without its
// folder is shown; otherwise the first argument, here "Orders", is. Two empty companies count as a
// match. The fourth row has no folder in its module and gets "Orders" although its companies are
// equal.
TEST(DisplayName, ModuleFileNameWhenBothComeFromOneProducer) {
    const struct {
        const wchar_t* module;
        const wchar_t* module_company;
        const wchar_t* process_company;
        const wchar_t* display;
        // This depends on the module's name alone: the last extension decides, in either case of
        // letters, so "orders.EXE" is a program and "orders.exe.dll" is not.
        bool program;
    } cases[] = {
        {L"C:\\Apps\\orders.exe", L"Example Corp", L"example corp", L"orders.exe", true},
        {L"C:\\Apps\\orders.exe", L"", L"", L"orders.exe", true},
        {L"C:\\Apps\\print.dll", L"Other Inc", L"Example Corp", L"Orders", false},
        {L"orders.EXE", L"", L"", L"Orders", true},
        {L"C:\\Apps\\orders.exe.dll", L"", L"", L"orders.exe.dll", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.module)));
        EXPECT_EQ(c.display,
                  choose_display_name(L"Orders", c.module, c.module_company, c.process_company));
        EXPECT_EQ(c.program, is_program_file(c.module));
    }
}

TEST(ReportFileName, StaysInsideTheReportFolder) {
    // Letters beyond ASCII, such as \xE9, pass through unescaped, and blanks do too, while control
    // characters such as the line end and 0x7F are escaped.
    const struct {
        const wchar_t* id;
        const wchar_t* name;
    } cases[] = {
        {L"Orders_1.2.0_modPrint_PrintAll_120_11", L"Orders_1.2.0_modPrint_PrintAll_120_11.html"},
        {L"____0_0", L"____0_0.html"},
        {L"Caf\xE9 Orders_1_m_r_-1_-5", L"Caf\xE9 Orders_1_m_r_-1_-5.html"},
        {L"..\\..\\Windows\\evil_1_m_r_1_1", L".%2E%5C.%2E%5CWindows%5Cevil_1_m_r_1_1.html"},
        {L"a/b:c*d?e\"f<g>h|i", L"a%2Fb%3Ac%2Ad%3Fe%22f%3Cg%3Eh%7Ci.html"},
        {L"line\r\nbreak\x7F", L"line%0D%0Abreak%7F.html"},
        {L"100%_x", L"100%25_x.html"},
        {L"C:\\x", L"C%3A%5Cx.html"},
        // No ".." before the extension, and no device that would swallow the report.
        {L"Orders.", L"Orders%2E.html"},
        {L"nul", L"%6Eul.html"},
        {L"CON.x_1", L"%43ON.x_1.html"},
        {L"Aux  .txt", L"%41ux  .txt.html"},
        {L"com7", L"%63om7.html"},
        {L"LPT\xB9", L"%4CPT\xB9.html"},
        {L"CONOUT$", L"%43ONOUT$.html"},
        {L"CONSOLE", L"CONSOLE.html"},
        {L"COM10", L"COM10.html"},
    };
    // The table holds plain pointers; wrapping the id in a std::wstring makes a failing row print
    // its text rather than an address.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.id)));
        EXPECT_EQ(c.name, report_file_name(c.id));
    }
    EXPECT_EQ(L"a%3Ab.html", report_file_name(L"a:b"));
    // Escaping "a%3Ab" turns only its percent sign into %25, which gives "a%253Ab"; undoing that
    // once leads back to the id and not to "a:b".
    EXPECT_EQ(L"a%253Ab.html", report_file_name(L"a%3Ab"));
    EXPECT_NE(report_file_name(L"a:b"), report_file_name(L"a%3Ab"));
}

} // namespace
} // namespace tarquel
