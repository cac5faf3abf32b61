/*
 * Checks the two writers of exported text, json_string and csv_field, against tables of input and
 * exact output. Both return the value with its quotes already around it, so a caller adds none.
 */
#include "site/logic/export_text.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

TEST(ExportText, JsonStringsEscapeWhatJsonAndMarkupRead) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\r\nnext\t", R"("line\u000d\u000anext\u0009")"},
        {"</script><b>&", R"("\u003c/script\u003e\u003cb\u003e\u0026")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x80\xC3", R"("\ufffd\ufffd")"},           // bytes that begin no character
        {"\xC0\xAF", R"("\ufffd\ufffd")"},           // an overlong "/"
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"}, // a surrogate
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(json, json_string(text)) << ::testing::PrintToString(text);
}

TEST(ExportText, CsvFieldsAreQuotedAndRunNoFormula) {
    // An apostrophe goes in front when the first character could start a formula in a spreadsheet:
    // =, +, -, @ or a tab. In a=b the sign comes later and the text stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"say \"hi\", twice\r\nok", "\"say \"\"hi\"\", twice\r\nok\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", R"("'+1")"},
        {"-1", R"("'-1")"},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"a=b", R"("a=b")"},
    };
    for (const auto& [text, csv] : cases)
        EXPECT_EQ(csv, csv_field(text)) << text;
}

} // namespace
} // namespace tarquel::site
