/*
 * Runs html_escape over texts and their exact results: the characters that markup is made of
 * become references, and whatever is not clean text becomes U+FFFD, the bytes EF BF BD. Tab, CR
 * and LF pass unchanged.
 */
#include "site/logic/html_escape.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

TEST(HtmlEscape, LeavesNoMarkupAndNoBrokenText) {
    // Both columns are std::string so that a null can be part of the text. Broken UTF-8 is
    // replaced byte by byte: a four-byte character cut to three gives three replacements.
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"><svg onload=alert(1)>", "&quot;&gt;&lt;svg onload=alert(1)&gt;"},
        {"<img src=x onerror='a()'>", "&lt;img src=x onerror=&#39;a()&#39;&gt;"},
        {"a&b", "a&amp;b"},
        {"tab\tline\r\n", "tab\tline\r\n"},
        {std::string("nul\0", 4), "nul\xEF\xBF\xBD"},
        {"\x1B[31m", "\xEF\xBF\xBD[31m"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"\xE9t\xE9", "\xEF\xBF\xBDt\xEF\xBF\xBD"},               // 1252 bytes, not UTF-8
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"\xF0\x9F\x98", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(c.escaped, html_escape(c.text));
    }
}

} // namespace
} // namespace tarquel::site
