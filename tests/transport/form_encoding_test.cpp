/*
 * Checks percent-escaping of single values and the joining of NAME:VALUE items into a request
 * body. Expected strings are written out in full, and form_body gets its encoder as an argument,
 * so the body rows run with a fixed conversion to bytes.
 */
#include "transport/form_encoding.h"

#include "tests/support/conversions.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// The values here are plain ASCII, or Latin-1 taken as its own code page.
std::wstring encode_latin1(std::wstring_view value) {
    return encode_form_value(test::ansi_of(value));
}

// Bytes from 'A' (0x41) to 'z' (0x7A) and '=' pass through, including the six signs between 'Z'
// and 'a'. The neighbours '@' (0x40) and '{' (0x7B) are escaped.
TEST(FormEncoding, EscapesEveryByteOutsideTheLettersAndEquals) {
    const struct {
        // A std::string with a given length can carry the NUL of the "a\0b" row.
        std::string source;
        const wchar_t* encoded;
    } cases[] = {
        {"", L""},
        {"a b=c&d.1", L"a%20b=c%26d%2E%31"},
        {"z", L"z"},
        {"A", L"A"},
        {"{", L"%7B"},
        {"@", L"%40"},
        {"[\\]^_`", L"[\\]^_`"},
        {"\n", L"%0A"},
        {"%", L"%25"},
        {"+-*", L"%2B%2D%2A"},
        {"0123456789", L"%30%31%32%33%34%35%36%37%38%39"},
        {std::string("a\0b", 3), L"a%00b"},
        {"\xE9\xFF\x7F", L"%E9%FF%7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << testing::PrintToString(c.source));
        EXPECT_EQ(c.encoded, encode_form_value(c.source));
    }
}

TEST(FormEncoding, EscapesALongValueWhole) {
    const std::wstring encoded = encode_form_value(std::string(100000, ' '));
    ASSERT_EQ(300000u, encoded.size());
    EXPECT_EQ(std::wstring::npos, encoded.find_first_not_of(L"%20"));
}

// The first colon ends the name, so "Note:x:y" gives Note=x%3Ay. Without a colon the whole item
// becomes the value of Unknown. Names are not escaped.
TEST(FormEncoding, BuildsTheBodyFromNameAndEscapedValue) {
    const struct {
        std::vector<std::wstring> items;
        const wchar_t* body;
    } cases[] = {
        {{}, L""},
        {{L"UserName:ann", L"Note:x:y"}, L"UserName=ann&Note=x%3Ay"},
        {{L"abc"}, L"Unknown=abc"},
        {{L"Empty:"}, L"Empty="},
        {{L"Two Words:a b"}, L"Two Words=a%20b"},
        {{L":value"}, L"=value"},
        {{L"Name:\xE9t\xE9"}, L"Name=%E9t%E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "body " << testing::PrintToString(std::wstring(c.body)));
        EXPECT_EQ(c.body, form_body(c.items, encode_latin1));
    }
}

} // namespace
} // namespace tarquel
