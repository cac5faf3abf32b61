// The stored-diagnosis file name made from an error's signature.
#include "core/report_file_name.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// Each row pairs a raw id with the name expected for it, in which an escaped character becomes a
// percent sign and two capital hex digits. In "..\\..\\Windows" only the second dot of each pair
// is escaped, giving ".%2E%5C.%2E%5CWindows", which already breaks every "..". For a device name
// the first letter is escaped in its own case: "nul" becomes "%6Eul", while "COM10" and "CONSOLE"
// are no devices and stay as they are.
TEST(ReportFileName, StaysInsideTheReportFolder) {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.id)));
        EXPECT_EQ(c.name, report_file_name(c.id));
    }
    // The percent sign is itself escaped as %25, so an id that already looks escaped cannot land
    // on the file of another id.
    EXPECT_EQ(L"a%3Ab.html", report_file_name(L"a:b"));
    EXPECT_EQ(L"a%253Ab.html", report_file_name(L"a%3Ab"));
    EXPECT_NE(report_file_name(L"a:b"), report_file_name(L"a%3Ab"));
}

// A signature of any length makes a name of at most 128 characters before ".html": its start, and
// a hash of the whole that is the same in every run and differs where the signatures do.
TEST(ReportFileName, ALongSignatureIsShortenedByAHashOfTheRest) {
    const std::wstring module(300, L'm');
    const std::wstring at_limit(128, L'x');
    EXPECT_EQ(at_limit + L".html", report_file_name(at_limit));
    const std::wstring id = L"Orders_1.2.0_" + module + L"_PrintAll_120_11";
    const std::wstring name = report_file_name(id);
    EXPECT_EQ(L"Orders_1.2.0_" + std::wstring(98, L'm') + L"~AA8464792D7C1CB7.html", name);
    EXPECT_EQ(name, report_file_name(id)) << "the same name every time";
    EXPECT_NE(name, report_file_name(L"Orders_1.2.0_" + module + L"_PrintAll_121_11"));
    EXPECT_EQ(128u + 5, report_file_name(at_limit + L"y").size());
    const std::wstring version(100000, L'9');
    EXPECT_EQ(128u + 5, report_file_name(L"Orders_" + version + L"_m_r_1_1").size());
    // Escapes count: a name that grows beyond the limit by them is shortened too.
    EXPECT_EQ(128u + 5, report_file_name(std::wstring(50, L':')).size());
}

} // namespace
} // namespace tarquel
