// The console's reading of browsers' forms and query strings.
#include "site/logic/browser_form.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

// Pairs are split at & and then at the first = before escapes are decoded: in "%71%3d=%2b" the
// escaped = stays part of the name "q=". An escape without two hex digits, such as %zz or %4,
// stays as written.
TEST(BrowserForm, DecodesWhatBrowsersWriteAndRefusesNothing) {
    const struct {
        const char* what;
        std::string text;
        std::vector<form_field> fields;
    } cases[] = {
        {"nothing", "", {}},
        {"a sign-in",
         "user=anna&password=a+long+pass%26word",
         {{"user", "anna"}, {"password", "a long pass&word"}}},
        {"UTF-8 escapes", "q=caf%C3%A9", {{"q", "caf\xC3\xA9"}}},
        {"an escaped NUL", "q=a%00b", {{"q", std::string("a\0b", 3)}}},
        {"escapes in lower case, in a name", "%71%3d=%2b", {{"q=", "+"}}},
        {"a pair without =, empty pairs", "flag&&x=1&", {{"flag", ""}, {"x", "1"}}},
        {"an empty name", "=x", {{"", "x"}}},
        {"a value holding =", "a=b=c", {{"a", "b=c"}}},
        {"escapes that are none", "a=%zz%4&b=%", {{"a", "%zz%4"}, {"b", "%"}}},
        {"raw high bytes stay", "a=\xE9", {{"a", "\xE9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the whole lists, so the order and number of the fields count too.
        EXPECT_EQ(c.fields, decode_browser_form(c.text));
    }
}

} // namespace
} // namespace tarquel::site
