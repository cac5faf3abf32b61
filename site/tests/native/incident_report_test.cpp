/*
 * Builds request bodies with library_body from items of the form Name:value and checks what
 * read_incident_report makes of them. A full report must fill the fields of incident_report, a
 * minimal one must do with the six signature items, and a body that is no report must raise
 * bad_input. The refusals also pin the wording of the reason, which names the field at fault.
 */
#include "site/logic/bad_input.h"
#include "site/logic/incident_report.h"
#include "site/tests/native/site_fixture.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

using testing::library_body;

// The values are picked for their edges: a negative error number, line breaks inside and at the
// end of a text, an empty ProxyServer, and one letter outside ASCII in XML.
const std::vector<std::wstring> library_items = {
    L"ProjectName:Orders",
    L"ProjectVersion:1.2.0",
    L"Module:modPrint",
    L"Routine:PrintAll",
    L"LineNumber:120",
    L"ErrorNumber:-9",
    L"ErrorDescription:Subscript out of range",
    L"Context:<Count>5</Count>\r\n",
    L"DLLVersions:x.dll 1.0",
    L"OS_Name:Windows NT",
    L"OS_Version:10.0",
    L"OS_Build:19045",
    L"UserLoginName:ann",
    L"XML:<ErrorReport>\r\n  <Caf\xE9/>\r\n</ErrorReport>\r\n",
    L"UserFullName:Ann Example",
    L"UserEmailAddress:ann@example.com",
    L"UserNotes:Printed\r\ntwice",
    L"ProxyServer:",
    L"ProxyPort:0",
    L"UseProxy:False",
    L"CustomProxySettings:True",
    L"IsRefresh:True"};

TEST(IncidentReport, ReadsEveryItemTheLibrarySends) {
    const incident_report report = read_incident_report(library_body(library_items));
    // Line and error number are compared as numbers, the rest as text; signature_id then writes
    // them back in decimal, the minus sign included.
    EXPECT_EQ((error_signature{"Orders", "1.2.0", "modPrint", "PrintAll", 120, -9}),
              report.signature);
    EXPECT_EQ("Orders_1.2.0_modPrint_PrintAll_120_-9", signature_id(report.signature));
    EXPECT_EQ("Subscript out of range", report.description);
    EXPECT_EQ("<Count>5</Count>\r\n", report.context);
    EXPECT_EQ("x.dll 1.0", report.dll_versions);
    EXPECT_EQ("Windows NT", report.os_name);
    EXPECT_EQ("10.0", report.os_version);
    EXPECT_EQ("19045", report.os_build);
    EXPECT_EQ("ann", report.user_login);
    // The letter sent as the single byte E9 is stored as UTF-8, C3 A9; the line breaks stay CRLF.
    EXPECT_EQ("<ErrorReport>\r\n  <Caf\xC3\xA9/>\r\n</ErrorReport>\r\n", report.report);
    EXPECT_EQ("Ann Example", report.user_full_name);
    EXPECT_EQ("ann@example.com", report.user_email);
    EXPECT_EQ("Printed\r\ntwice", report.user_notes);
    EXPECT_EQ("", report.proxy_server);
    // The port is kept as the text that was sent, not turned into a number.
    EXPECT_EQ("0", report.proxy_port);
    EXPECT_FALSE(report.use_proxy);
    EXPECT_TRUE(report.custom_proxy);
    EXPECT_TRUE(report.is_refresh);
}

TEST(IncidentReport, OnlyTheSignatureIsRequiredAndUnknownFieldsAreIgnored) {
    // ProjectVersion is empty but present, which is enough; it leaves two underscores in a row in
    // the identifier. 2147483647 is the largest error number that fits in 32 bits.
    const incident_report report = read_incident_report(
        library_body({L"ProjectName:P", L"ProjectVersion:", L"Module:M", L"Routine:R",
                      L"LineNumber:0", L"ErrorNumber:2147483647", L"Extra:1", L"IsRefresh:true"}));
    EXPECT_EQ("P__M_R_0_2147483647", signature_id(report.signature));
    EXPECT_FALSE(report.is_refresh); // only the exact word counts
}

TEST(IncidentReport, RefusesBodiesThatAreNoReport) {
    // Names are passed with their colon, so an item is dropped only when its whole name matches.
    auto without = [](std::wstring_view name) {
        std::vector<std::wstring> items;
        for (const auto& item : library_items)
            if (!item.starts_with(name))
                items.push_back(item);
        return items;
    };
    // Takes the list by value, so appending leaves library_items as it is for the next case.
    auto with = [](std::vector<std::wstring> items, std::wstring extra) {
        items.push_back(std::move(extra));
        return items;
    };
    // Cases that swap a value first take the old item out; otherwise the refusal would be for a
    // field given twice. The new item lands at the end, which is fine as the order of fields
    // doesn't matter. 2147483648 is one more than 32 bits hold. A null reason means that the
    // wording is not checked.
    const struct {
        const char* what;
        std::string body;
        const char* reason;
    } cases[] = {
        {"empty", "", "ProjectName missing"},
        {"no line number", library_body(without(L"LineNumber:")), "LineNumber missing"},
        {"twice", library_body(with(library_items, L"UserNotes:again")), "UserNotes given twice"},
        {"not a number", library_body(with(without(L"LineNumber:"), L"LineNumber:12a")),
         "LineNumber is not a 32-bit decimal number"},
        {"too big", library_body(with(without(L"ErrorNumber:"), L"ErrorNumber:2147483648")),
         "ErrorNumber is not a 32-bit decimal number"},
        {"empty number", library_body(with(without(L"ErrorNumber:"), L"ErrorNumber:")),
         "ErrorNumber is not a 32-bit decimal number"},
        {"long signature",
         library_body(with(without(L"Routine:"), L"Routine:" + std::wstring(100000, L'r'))),
         "Routine longer than 1024 bytes"},
        {"truncated", library_body(library_items).substr(0, 50) + "%3", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            read_incident_report(c.body);
            // Reached only when the body was accepted; it records the failure and lets the
            // remaining cases run. An exception of another type is not caught here and fails the
            // test.
            ADD_FAILURE() << "taken";
        } catch (const bad_input& e) {
            if (c.reason)
                EXPECT_STREQ(c.reason, e.what());
        }
    }
}

} // namespace
} // namespace tarquel::site
