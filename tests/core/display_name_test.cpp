// The name the dialogs give the failing application.
#include "core/display_name.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// The name is cut at its first dot and trimmed: " A . B . C" leaves A, and .NET people leaves
// nothing.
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

// Companies that match regardless of case, or are both empty, give the module's file name without
// its folder; otherwise the name passed in, Orders, stands. A module without a folder also gives
// Orders here, though both companies are empty. is_program_file goes by the last extension, in
// upper or lower case, so orders.EXE is a program and orders.exe.dll is not.
TEST(DisplayName, ModuleFileNameWhenBothComeFromOneProducer) {
    const struct {
        const wchar_t* module;
        const wchar_t* module_company;
        const wchar_t* process_company;
        const wchar_t* display;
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

} // namespace
} // namespace tarquel
