/*
 * Checks the element writers and write_report on facts given by hand, so that no machine is asked.
 * The fixture holds a record with the caller's values and a report_facts with the collected ones;
 * a test changes a few of them and calls write_report, which replaces record.ErrorText and returns
 * the list of file versions. Expected documents are joined from head, the test's own context
 * lines, process_and_platform and system_information, in that order. record.iIndent is shared by
 * all the writers and has to be back at 0 after a balanced document.
 */
#include "core/report_document.h"

#include "tests/support/document_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarquel {
namespace {

using test::expect_lines;
using test::lines_of;

TEST(ReportLineForms, IndentAttributesAndNesting) {
    ErrorRecord record;
    // Attributes are read in pairs of name and value. Five texts make two pairs, and the last one,
    // having no partner, is dropped.
    OpenElement(record, L"A", {L"x", L"1", L"y", L"a \"b\" <c>", L"dangling"});
    AddElement(record, L"V", L"1 < 2 & 3");
    // A single text makes no pair, so the element has no attributes; in the next call the value is
    // empty but present, and k="" is written.
    AddEmptyElement(record, L"E", {L"only"});
    AddEmptyElement(record, L"F", {L"k", L""});
    OpenElement(record, L"B", {L"one"});
    // iIndent counts blanks, not levels: two open elements make 4.
    EXPECT_EQ(4, record.iIndent);
    CloseElement(record, L"B");
    CloseElement(record, L"A");
    EXPECT_EQ(0, record.iIndent);
    // Values and attributes go in unescaped, quotes and angle brackets included, so the result
    // need not be valid XML. Closing tags line up with their opening ones.
    expect_lines({L"<A x=\"1\" y=\"a \"b\" <c>\">", L"  <V>1 < 2 & 3</V>", L"  <E/>",
                  L"  <F k=\"\"/>", L"  <B>", L"  </B>", L"</A>"},
                 record.ErrorText);
}

// A fixed machine, as the collectors would have gathered it.
struct ReportDocumentTest : testing::Test {
    ErrorRecord record;
    report_facts facts;

    void SetUp() override {
        // Text from an earlier call must be replaced, not added to; the comparisons of whole
        // documents would show it in front of ErrorDetail.
        record.ErrorText = L"left over from an earlier call\r\n";
        record.ProjectName = L"Orders";
        record.Version = L"1.2.0";
        record.Module = L"modPrint";
        record.Routine = L"PrintAll";
        record.LineNumber = 120;
        // A negative number keeps its sign in the report.
        record.ErrorNumber = -2147217900;
        // The line end inside the description is copied as it is, so the value runs over two lines
        // and the second has no indent. The Context text is treated differently: it is split, and
        // each line is indented.
        record.Description = L"Value <1> & more\r\ncontinued";
        record.Context = L"x = 1\r\ny = \"two\"";
        record.mProcessFilename = L"C:\\Apps\\orders.exe";
        record.mProcessCompanyName = L"Example Corp";
        record.mCommandLine = L"C:\\Apps\\orders.exe /fast";
        record.mProgram = L"C:\\Apps\\orders.exe";
        // The leading blank belongs to the arguments and is kept: mProgram followed by mArguments
        // gives mCommandLine again.
        record.mArguments = L" /fast";
        facts.date_time = L"22/12/2026 14:42:06";
        facts.platform = report_platform{L"Windows XP", 5, 1, 2600};
        facts.user_login_name = L"clerk";
        facts.windows_folder = L"C:\\WINDOWS\\";
        facts.system_folder = L"C:\\WINDOWS\\system32\\";
        facts.resources = nt_resources(31, 17);
        // Load first, then total and available for physical, page and virtual memory. The physical
        // total is the largest 32-bit value and must be printed unsigned.
        facts.memory = report_memory{42, 4294967295u, 1000, 3000, 2000, 2147352576u, 2000000000u};
        // Drive D has sizes of 9 that must not appear, which shows that the type decides and not
        // whether the sizes are zero. The total of C is beyond 32 bits.
        facts.drives = {{L'A', 2, 0, 0}, {L'C', 3, 40000000000ull, 1234567}, {L'D', 5, 9, 9}};
        // Process identifiers are printed as signed 32-bit numbers, so 4294967295 comes out as -1.
        facts.processes = report_process_list{
            L"PSAPI",
            {{8, 32, L"C:\\WINDOWS\\system32\\smss.exe"}, {4294967295u, 8, L"KERNEL32.DLL"}}};
        // Zero is a value like any other here and is written; only a fact that was never set
        // leaves its element out.
        facts.boot_mode = 0;
        facts.debug = 0;
        facts.dbcs = 0;
        facts.mid_eastern = 0;
        // The colour depth is 2 to the power of 32, one more than 32 bits can hold, so it has to
        // stay a 64-bit number up to the text.
        facts.screen = report_screen{1024, 768, 4294967296ull};
    }

    // Ends before Context, because the tests vary the dump and may put file versions after it.
    std::vector<std::wstring> head() const {
        return {L"<ErrorDetail>",
                L"  <DateTime>22/12/2026 14:42:06</DateTime>",
                L"  <Component>",
                L"    <ProjectName>Orders</ProjectName>",
                L"    <Version>1.2.0</Version>",
                L"    <ModuleFilename></ModuleFilename>",
                L"  </Component>",
                L"  <Module>modPrint</Module>",
                L"  <Routine>PrintAll</Routine>",
                L"  <LineNumber>120</LineNumber>",
                L"  <Error>",
                L"    <Number>-2147217900</Number>",
                L"    <Description>Value <1> & more",
                L"continued</Description>",
                L"  </Error>"};
    }
    static std::vector<std::wstring> process_and_platform() {
        return {L"  <Process>",
                L"    <Filename>C:\\Apps\\orders.exe</Filename>",
                L"    <Company>Example Corp</Company>",
                L"  </Process>",
                L"  <Platform>",
                L"    <Name>Windows XP</Name>",
                L"    <Version>5.1</Version>",
                L"    <Build>2600</Build>",
                L"    <UserLoginName>clerk</UserLoginName>",
                L"  </Platform>"};
    }
    // Takes the parts that differ between machines: the line with the resource figures, the drive
    // lines, and whether the process list is there.
    static std::vector<std::wstring> system_information(const std::wstring& resources,
                                                        const std::vector<std::wstring>& drives,
                                                        bool with_processes) {
        std::vector<std::wstring> lines = {
            L"  <SystemInformation>", L"    <Paths>", L"      <Windows>C:\\WINDOWS\\</Windows>",
            L"      <System>C:\\WINDOWS\\system32\\</System>", L"    </Paths>"};
        if (!resources.empty())
            lines.push_back(resources);
        lines.insert(lines.end(),
                     {L"    <Memory>", L"      <Load>42</Load>",
                      L"      <Physical Total=\"4294967295\" Available=\"1000\"/>",
                      L"      <Page Total=\"3000\" Available=\"2000\"/>",
                      L"      <Virtual Total=\"2147352576\" Available=\"2000000000\"/>",
                      L"    </Memory>", L"    <Drives>"});
        lines.insert(lines.end(), drives.begin(), drives.end());
        lines.push_back(L"    </Drives>");
        // Without a list there is no Processes element, not even an empty one.
        if (with_processes) {
            lines.insert(lines.end(),
                         {L"    <Processes Source=\"PSAPI\">",
                          L"      <Process Id=\"8\" Priority=\"32\" "
                          L"Filename=\"C:\\WINDOWS\\system32\\smss.exe\"/>",
                          L"      <Process Id=\"-1\" Priority=\"8\" Filename=\"KERNEL32.DLL\"/>",
                          L"    </Processes>"});
        }
        lines.insert(lines.end(),
                     {L"    <CommandLine>C:\\Apps\\orders.exe /fast</CommandLine>",
                      L"    <CommandLineEx>", L"      <Program>C:\\Apps\\orders.exe</Program>",
                      L"      <Arguments> /fast</Arguments>", L"    </CommandLineEx>",
                      L"    <BootMode>0</BootMode>", L"    <Debug>0</Debug>", L"    <DBCS>0</DBCS>",
                      L"    <MidEastern>0</MidEastern>",
                      L"    <Screen Width=\"1024\" Height=\"768\" ColorDepth=\"4294967296\"/>",
                      L"  </SystemInformation>", L"</ErrorDetail>"});
        return lines;
    }
    // Puts the blocks together in the order given, which must be the order of the document.
    static std::vector<std::wstring> join(std::vector<std::vector<std::wstring>> parts) {
        std::vector<std::wstring> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }
    static std::vector<std::wstring> usual_drives() {
        return {L"      <Drive Name=\"A\" Type=\"2\"/>",
                L"      <Drive Name=\"C\" Type=\"3\" Total=\"40000000000\" Free=\"1234567\"/>",
                L"      <Drive Name=\"D\" Type=\"5\"/>"};
    }
};

TEST_F(ReportDocumentTest, NtMachineWithEveryFact) {
    // The facts hold no file versions, so the returned list is empty and the document has no
    // DLLVersions element.
    EXPECT_EQ(L"", write_report(record, facts));
    expect_lines(join({head(),
                       {L"  <Context>", L"    x = 1", L"    y = \"two\"", L"  </Context>"},
                       process_and_platform(),
                       system_information(L"    <Resources GDI=\"31\" User=\"17\"/>",
                                          usual_drives(), true)}),
                 record.ErrorText);
    EXPECT_EQ(0, record.iIndent);
}

TEST_F(ReportDocumentTest, Windows95MachineWithOneFloppyAndNoProcessList) {
    // The empty line ends the dump, so "third" is not written although text follows it.
    record.Context = L"first\r\n\r\nthird";
    // The three figures are System, GDI and User in that order, while nt_resources takes GDI and
    // User only.
    facts.resources = free_resources(81, 72, 65);
    facts.drives = {{L'A', 2, 0, 0}};
    facts.processes.reset();
    write_report(record, facts);
    expect_lines(join({head(),
                       {L"  <Context>", L"    first", L"  </Context>"},
                       process_and_platform(),
                       system_information(L"    <Resources System=\"81\" GDI=\"72\" User=\"65\"/>",
                                          {L"      <Drive Name=\"A\" Type=\"2\"/>"}, false)}),
                 record.ErrorText);
}

TEST_F(ReportDocumentTest, FileVersionsKeepConfiguredNamesAndTheirSummaries) {
    // Each entry holds the configured name, the path and the summary. The three rows differ in the
    // summary: a text, an empty text, and none at all.
    facts.dll_versions = std::vector<report_file_version>{
        {L"comctl32.dll", L"C:\\WINNT\\system32\\comctl32.dll",
         L"Ver 6.0.9782.0, Status , target NT-Win32"},
        {L" mine.dll", L"C:\\WINNT\\system32\\ mine.dll", L""},
        {L"broken.dll", L"C:\\WINNT\\system32\\broken.dll", std::nullopt},
    };
    const std::wstring list = write_report(record, facts);
    // The list uses paths. An empty summary still gives an entry, "path=;", but the file with no
    // summary is left out of it.
    EXPECT_EQ(L"C:\\WINNT\\system32\\comctl32.dll=Ver 6.0.9782.0, Status , target NT-Win32;"
              L"C:\\WINNT\\system32\\ mine.dll=;",
              list);
    // The document uses the configured names instead, leading blank included, and lists all three
    // files. An empty summary and a missing one look the same here: an opening and a closing line
    // with nothing between.
    expect_lines(join({head(),
                       {L"  <Context>", L"    x = 1", L"    y = \"two\"", L"  </Context>",
                        L"  <DLLVersions>", L"    <File Name=\"comctl32.dll\">",
                        L"Ver 6.0.9782.0, Status , target NT-Win32    </File>",
                        L"    <File Name=\" mine.dll\">", L"    </File>",
                        L"    <File Name=\"broken.dll\">", L"    </File>", L"  </DLLVersions>"},
                       process_and_platform(),
                       system_information(L"    <Resources GDI=\"31\" User=\"17\"/>",
                                          usual_drives(), true)}),
                 record.ErrorText);
}

TEST_F(ReportDocumentTest, FactsThatFailedLeaveOnlyTheirElementsOut) {
    record.Context.clear();
    // Replaces what SetUp gathered with facts that are all unset; the record's own values stay.
    facts = report_facts{};
    write_report(record, facts);
    // The containers Context, Platform, Paths and Drives remain with nothing in them, while
    // DateTime, Resources, Memory, Processes and Screen disappear. Whoever reads a report must
    // expect both cases.
    expect_lines({L"<ErrorDetail>",
                  L"  <Component>",
                  L"    <ProjectName>Orders</ProjectName>",
                  L"    <Version>1.2.0</Version>",
                  L"    <ModuleFilename></ModuleFilename>",
                  L"  </Component>",
                  L"  <Module>modPrint</Module>",
                  L"  <Routine>PrintAll</Routine>",
                  L"  <LineNumber>120</LineNumber>",
                  L"  <Error>",
                  L"    <Number>-2147217900</Number>",
                  L"    <Description>Value <1> & more",
                  L"continued</Description>",
                  L"  </Error>",
                  L"  <Context>",
                  L"  </Context>",
                  L"  <Process>",
                  L"    <Filename>C:\\Apps\\orders.exe</Filename>",
                  L"    <Company>Example Corp</Company>",
                  L"  </Process>",
                  L"  <Platform>",
                  L"  </Platform>",
                  L"  <SystemInformation>",
                  L"    <Paths>",
                  L"    </Paths>",
                  L"    <Drives>",
                  L"    </Drives>",
                  L"    <CommandLine>C:\\Apps\\orders.exe /fast</CommandLine>",
                  L"    <CommandLineEx>",
                  L"      <Program>C:\\Apps\\orders.exe</Program>",
                  L"      <Arguments> /fast</Arguments>",
                  L"    </CommandLineEx>",
                  L"  </SystemInformation>",
                  L"</ErrorDetail>"},
                 record.ErrorText);
}

TEST_F(ReportDocumentTest, ContextThatBeginsWithALineEndWritesNoLines) {
    record.Context = L"\r\nx = 1";
    write_report(record, facts);
    // The first line is already the empty one that ends the dump, so "x = 1" is lost and the
    // element stays empty.
    EXPECT_NE(std::wstring::npos, record.ErrorText.find(L"  <Context>\r\n  </Context>\r\n"));
}

// What a dump beyond the limits of the line split leaves in the report: the lines that fit, then
// one line that counts the rest; the element stays balanced.
TEST_F(ReportDocumentTest, OversizedDumpKeepsWhatFitsAndCountsTheRest) {
    // Longer than the 32766 characters a line may have, so this line is counted but not written.
    const std::wstring long_line(40000, L'v');
    std::wstring many;
    // Four lines more than the limit of 32766. The line end after the last one adds no further
    // line to the count.
    for (int i = 1; i <= 32770; ++i)
        many += L"v" + std::to_wstring(i) + L"\r\n";
    // In the third case 1 + 1 + 32770 lines stand before the empty line. The long one is left out
    // and takes no place, so "a = 1" and v1 to v32765 fill the 32766 places; the long line and the
    // last five make 6 left out. Text after the empty line is not counted.
    const struct {
        const char* name;
        std::wstring dump;
        std::vector<std::wstring> first_lines; // indented as in the report
        std::size_t kept;                      // dump lines written
        std::size_t left_out;
    } cases[] = {
        {"one line too long",
         L"a = 1\r\n" + long_line + L"\r\nb = 2",
         {L"    a = 1", L"    b = 2"},
         2,
         1},
        {"too many lines", many, {L"    v1", L"    v2"}, 32766, 4},
        {"both, ended by an empty line",
         L"a = 1\r\n" + long_line + L"\r\n" + many + L"\r\nnot reached",
         {L"    a = 1", L"    v1"},
         32766,
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record.Context = c.dump;
        // The same record serves all cases, so each call has to start with a fresh text and
        // indent.
        write_report(record, facts);
        const std::vector<std::wstring> lines = lines_of(record.ErrorText);
        const auto open = std::find(lines.begin(), lines.end(), L"  <Context>");
        const auto close = std::find(lines.begin(), lines.end(), L"  </Context>");
        // Both ends must be found before the range between them is formed; stepping past the end
        // of the vector would be undefined.
        ASSERT_NE(lines.end(), open);
        ASSERT_NE(lines.end(), close);
        const std::vector<std::wstring> inside(open + 1, close);
        // The kept lines and the one that gives the count. A wrong size stops the test before the
        // elements are accessed below.
        ASSERT_EQ(c.kept + 1, inside.size());
        for (std::size_t i = 0; i < c.first_lines.size(); ++i)
            EXPECT_EQ(c.first_lines[i], inside[i]);
        // The count line has the indent of a dump line and comes last, even where the line left
        // out stood in the middle, as in the first case.
        EXPECT_EQ(L"    (" + std::to_wstring(c.left_out) +
                      L" more lines of the variable dump left out: the report holds at most 32766 "
                      L"lines of at most 32766 characters)",
                  inside.back());
        EXPECT_EQ(0, record.iIndent);
    }
    // At the limits the dump is written as it is, without the count.
    record.Context = std::wstring(32766, L'w') + L"\r\nz";
    write_report(record, facts);
    // A line of exactly 32766 characters still fits, so the limit is inclusive. The closing tag
    // right after "z" shows that no count line was added.
    EXPECT_NE(std::wstring::npos,
              record.ErrorText.find(L"  <Context>\r\n    " + std::wstring(32766, L'w') +
                                    L"\r\n    z\r\n  </Context>\r\n"));
}

} // namespace
} // namespace tarquel
