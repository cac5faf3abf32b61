/*
 * Checks build_report from the machine's answers to the finished text. The fixture fills an
 * ErrorRecord and makes a registry key for it; a test then puts a fixed_platform in place through
 * scoped_platform, or, in the last one, uses the real machine. build_report writes the document
 * into record.ErrorText and returns the file versions, the platform name and the NT flag. Two
 * tests compare the whole text and two look for fragments, while the real report, whose values
 * differ by machine, goes through a small parser of lines and nesting. Changes to the fixed
 * machine come before scoped_platform.
 */
#include "core/report_build.h"

#include "core/modMain.h"
#include "tests/support/document_lines.h"
#include "tests/support/fixed_platform.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace tarquel {
namespace {

constexpr wchar_t test_key[] = L"Software\\Tarquel\\ErrorHandling\\ReportBuildTest";

using test::expect_lines;
using test::lines_of;

// The test framework makes a new fixture object for each test, so changes to the record or the
// machine do not carry over. The registry key does outlive the object and has to be removed by
// hand.
class ReportBuildTest : public testing::Test {
  protected:
    void SetUp() override {
        registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, test_key);
        // build_report looks for the DLLVersions value under this key, so a test turns the file
        // version list on by writing that value here.
        record.RootKey = test_key;
        record.ProjectName = L"Orders";
        record.Version = L"1.2.0";
        record.Module = L"modPrint";
        record.Routine = L"PrintAll";
        record.LineNumber = 120;
        record.ErrorNumber = 11;
        record.Description = L"Division by zero";
        // The empty line ends the dump: only "x = 1" may reach the Context element, and the text
        // after it must not.
        record.Context = L"x = 1\r\n\r\nnot written";
        record.mProcessFilename = L"C:\\Apps\\orders.exe";
        record.mCommandLine = L"C:\\Apps\\orders.exe";
        record.mProgram = L"C:\\Apps\\orders.exe";
    }
    // This runs after a failed assertion too. A DLLVersions value left behind would add an element
    // to the next test's report, and the Windows 95 test expects none.
    void TearDown() override { registry.DeleteKey(HKEY_LOCAL_MACHINE_ROOT, test_key); }

    // The document of the fixed machine, with `resources` and `processes` where they go.
    static std::vector<std::wstring> fixed_document(const std::vector<std::wstring>& file_versions,
                                                    const std::vector<std::wstring>& platform,
                                                    const std::vector<std::wstring>& resources,
                                                    const std::vector<std::wstring>& drives) {
        // Callers give only the four blocks that differ between tests; everything else follows
        // from SetUp and the fixed machine's answers. A change to either has to be repeated in
        // these lines.
        std::vector<std::wstring> lines = {L"<ErrorDetail>",
                                           L"  <DateTime>22.12.2026 14:42:06</DateTime>",
                                           L"  <Component>",
                                           L"    <ProjectName>Orders</ProjectName>",
                                           L"    <Version>1.2.0</Version>",
                                           L"    <ModuleFilename></ModuleFilename>",
                                           L"  </Component>",
                                           L"  <Module>modPrint</Module>",
                                           L"  <Routine>PrintAll</Routine>",
                                           L"  <LineNumber>120</LineNumber>",
                                           L"  <Error>",
                                           L"    <Number>11</Number>",
                                           L"    <Description>Division by zero</Description>",
                                           L"  </Error>",
                                           L"  <Context>",
                                           L"    x = 1",
                                           L"  </Context>"};
        lines.insert(lines.end(), file_versions.begin(), file_versions.end());
        // The file version block, if there is one, stands between Context and Process. An empty
        // vector adds nothing, which is how a test says that the element is absent.
        lines.insert(lines.end(), {L"  <Process>", L"    <Filename>C:\\Apps\\orders.exe</Filename>",
                                   L"    <Company></Company>", L"  </Process>", L"  <Platform>"});
        lines.insert(lines.end(), platform.begin(), platform.end());
        // The login name follows the caller's platform lines, so those must stop after the Build
        // line and leave the Platform element open.
        lines.insert(lines.end(),
                     {L"    <UserLoginName>clerk</UserLoginName>", L"  </Platform>",
                      L"  <SystemInformation>", L"    <Paths>",
                      L"      <Windows>C:\\FIXED\\</Windows>",
                      L"      <System>C:\\FIXED\\system32\\</System>", L"    </Paths>"});
        lines.insert(lines.end(), resources.begin(), resources.end());
        lines.insert(lines.end(),
                     {L"    <Memory>", L"      <Load>42</Load>",
                      L"      <Physical Total=\"4294967295\" Available=\"1000\"/>",
                      L"      <Page Total=\"3000\" Available=\"2000\"/>",
                      L"      <Virtual Total=\"2147352576\" Available=\"2000000000\"/>",
                      L"    </Memory>", L"    <Drives>"});
        lines.insert(lines.end(), drives.begin(), drives.end());
        // CommandLine comes straight after Drives because the fixed machine, as it starts, yields
        // no Processes element.
        lines.insert(lines.end(),
                     {L"    </Drives>", L"    <CommandLine>C:\\Apps\\orders.exe</CommandLine>",
                      L"    <CommandLineEx>", L"      <Program>C:\\Apps\\orders.exe</Program>",
                      L"      <Arguments></Arguments>", L"    </CommandLineEx>",
                      L"    <BootMode>0</BootMode>", L"    <Debug>0</Debug>", L"    <DBCS>0</DBCS>",
                      L"    <MidEastern>0</MidEastern>",
                      L"    <Screen Width=\"1024\" Height=\"768\" ColorDepth=\"65536\"/>",
                      L"  </SystemInformation>", L"</ErrorDetail>"});
        return lines;
    }
    // The drive of type 2 is listed without sizes; only the one of type 3 carries Total and Free.
    static std::vector<std::wstring> two_drives() {
        return {L"      <Drive Name=\"A\" Type=\"2\"/>",
                L"      <Drive Name=\"C\" Type=\"3\" Total=\"40000000000\" Free=\"1234567\"/>"};
    }

    Registry& registry = modMain().registry();
    ErrorRecord record;
    // Starts as an NT machine, version 5.1 build 2600, with two drives. Tests for another machine
    // change these members first.
    test::fixed_platform machine;
};

TEST_F(ReportBuildTest, FixedNtMachineWithFileVersionsAndNoProcessList) {
    const std::wstring module = test::beside_this_program(L"versioned_module.dll");
    // The text is split at the comma alone, so the second name keeps its leading blank. That blank
    // shows up in the File element and in the path made from the system folder.
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, test_key, L"DLLVersions",
                         module + L", comctl32.dll", REG_SZ_TYPE);
    // It needs a name: an unnamed temporary would be destroyed at the end of this statement,
    // before build_report runs.
    const test::scoped_platform fixed(machine);
    const report_outputs outputs = build_report(record);
    // Each status word brings its own trailing blank, hence the blank before the comma.
    const std::wstring summary =
        L"Ver 40000.2.3.4, Status Debug PreRel Patched Private Info Special "
        L", target NT-Win32";
    // A File element with a summary has it on a line of its own, without indent and with the
    // closing tag at its end. The file without version information gets just the opening and
    // closing lines.
    expect_lines(fixed_document({L"  <DLLVersions>", L"    <File Name=\"" + module + L"\">",
                                 summary + L"    </File>", L"    <File Name=\" comctl32.dll\">",
                                 L"    </File>", L"  </DLLVersions>"},
                                {L"    <Name>Windows XP</Name>", L"    <Version>5.1</Version>",
                                 L"    <Build>2600</Build>"},
                                {L"    <Resources GDI=\"31\" User=\"17\"/>"}, two_drives()),
                 record.ErrorText);
    // The returned list joins path=summary entries, each ended by a semicolon. The name with a
    // full path stays as it is, the bare one gets the system folder in front, and its missing
    // summary leaves nothing after the equals sign.
    EXPECT_EQ(module + L"=" + summary + L";C:\\FIXED\\system32\\ comctl32.dll=;",
              outputs.file_versions);
    EXPECT_EQ(L"Windows XP", outputs.platform_name);
    EXPECT_TRUE(outputs.nt_family);
    EXPECT_EQ(0, record.iIndent);
}

TEST_F(ReportBuildTest, Windows95MachineWithResourceMeterAndOneFloppy) {
    // The build number is reported whole, although its upper half repeats the version: 0x040A08AE
    // is 67766446, which holds 4, 10 and 2222.
    machine.answer = {4, 10, 0x040A08AE, 1};
    // The explicit length of 4 keeps the null that ends the drive entry; without it the string
    // would stop after the backslash.
    machine.drive_strings = std::wstring(L"A:\\\0", 4);
    const test::scoped_platform fixed(machine);
    const report_outputs outputs = build_report(record);
    expect_lines(fixed_document({},
                                {L"    <Name>Windows 98</Name>", L"    <Version>4.10</Version>",
                                 L"    <Build>67766446</Build>"},
                                {L"    <Resources System=\"80\" GDI=\"81\" User=\"82\"/>"},
                                {L"      <Drive Name=\"A\" Type=\"2\"/>"}),
                 record.ErrorText);
    EXPECT_FALSE(outputs.nt_family);
    EXPECT_EQ(L"", outputs.file_versions);
}

TEST_F(ReportBuildTest, MissingResourceMeterAndGuiCountLeaveResourcesOut) {
    machine.libraries["rsrc32.dll"] = "";
    machine.libraries["user32.dll"] = "";
    // The two platform families take their resource figures from different places, so both
    // identifiers are tried with both libraries changed.
    for (const std::uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "platform " << id);
        machine.answer.platform_id = id;
        const test::scoped_platform fixed(machine);
        build_report(record);
        EXPECT_EQ(std::wstring::npos, record.ErrorText.find(L"<Resources"));
        // Memory following Paths directly shows that the element is left out whole and leaves no
        // blank line.
        EXPECT_NE(std::wstring::npos, record.ErrorText.find(L"    </Paths>\r\n    <Memory>\r\n"));
    }
}

TEST_F(ReportBuildTest, WithoutPsapiTheSnapshotListsTheProcesses) {
    // With this entry in place the fixed machine's report has no process list at all; taking it
    // out makes the snapshot the source.
    machine.libraries.erase("kernel32");
    const test::scoped_platform fixed(machine);
    build_report(record);
    EXPECT_NE(std::wstring::npos,
              record.ErrorText.find(L"    <Processes Source=\"SNAPSHOT\">\r\n"));
    // The list depends on what is running, so only the end of one expected row is compared.
    EXPECT_NE(std::wstring::npos, record.ErrorText.find(L"inprocess_tests.exe\"/>\r\n"));
    EXPECT_NE(std::wstring::npos, record.ErrorText.find(L"    </Processes>\r\n    <CommandLine>"));
}

// Every line of a real report is one of the line forms (or a Context or version line), and the
// elements close in the order they opened.
TEST_F(ReportBuildTest, RealReportIsWellFormedLineByLine) {
    record.Context = L"a = 1\r\nb = \"<x>\"";
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, test_key, L"DLLVersions",
                         L"comctl32.dll,kernel32.dll", REG_SZ_TYPE);
    const report_outputs outputs = build_report(record);
    // Group 1 is the indent and group 2 the element name in each form that has groups; the checks
    // below rely on that order.
    const std::wregex open(LR"(( *)<(\w+)((?: \w+="[^"]*")*)>)");
    const std::wregex close(LR"(( *)</(\w+)>)");
    const std::wregex value(LR"(( *)<(\w+)>[^<]*</(\w+)>)");
    const std::wregex empty(LR"(( *)<(\w+)((?: \w+="[^"]*")*)/>)");
    // This form has no groups and no indent, because the summary starts at the left edge and
    // shares its line with the closing tag of File.
    const std::wregex version_line(
        LR"(Ver \d+\.\d+\.\d+\.\d+, Status [A-Za-z ]*, target [-\w/ ]+    </File>)");
    std::vector<std::wstring> open_elements;
    bool in_context = false;
    for (const std::wstring& line : lines_of(record.ErrorText)) {
        SCOPED_TRACE(testing::PrintToString(line));
        // Two blanks for each element still open, counted before this line is taken into account.
        const std::wstring indent(open_elements.size() * 2, L' ');
        std::wsmatch m;
        // Dump lines are passed over before the patterns are tried, as they are free text: b =
        // "<x>" fits none of the forms.
        if (in_context && line.rfind(L"    ", 0) == 0 && line != L"  </Context>") {
            continue;
        } else if (std::regex_match(line, m, value)) {
            EXPECT_EQ(indent, m[1].str());
            EXPECT_EQ(m[2].str(), m[3].str());
        } else if (std::regex_match(line, m, empty)) {
            EXPECT_EQ(indent, m[1].str());
        } else if (std::regex_match(line, m, open)) {
            EXPECT_EQ(indent, m[1].str());
            open_elements.push_back(m[2].str());
            in_context = m[2].str() == L"Context";
        } else if (std::regex_match(line, m, close) || std::regex_match(line, version_line)) {
            // A failed regex_match leaves m empty, so its size tells the two forms apart: 3 after
            // a closing tag, 0 after a version line, which always closes File.
            const std::wstring name = m.size() > 2 ? m[2].str() : L"File";
            // Stops the test here, since back() on an empty vector is undefined.
            ASSERT_FALSE(open_elements.empty());
            EXPECT_EQ(open_elements.back(), name);
            open_elements.pop_back();
            if (m.size() > 2) {
                // A closing tag stands one level further out than the indent computed above, so
                // the depth is taken again after the pop: with three elements open, the tag has
                // four blanks.
                EXPECT_EQ(std::wstring(open_elements.size() * 2, L' '), m[1].str());
            }
            in_context = false;
        } else {
            ADD_FAILURE() << "no line form";
        }
    }
    EXPECT_TRUE(open_elements.empty());
    // Quotes and angle brackets of the dump are written as they are, without escaping.
    EXPECT_NE(std::wstring::npos, record.ErrorText.find(L"    b = \"<x>\"\r\n"));
    EXPECT_NE(std::wstring::npos, record.ErrorText.find(L"<Processes Source=\"PSAPI\">"));
    EXPECT_NE(std::wstring::npos, outputs.file_versions.find(L"\\comctl32.dll=Ver "));
    EXPECT_TRUE(outputs.nt_family);
}

} // namespace
} // namespace tarquel
