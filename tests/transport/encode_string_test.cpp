// The escaping of texts in the ANSI code page, for form values and mail links.
#include "transport/form_encoding.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

TEST(EncodeString, EscapesAllButAToLowerZAndEquals) {
    const struct {
        std::wstring source, encoded;
    } rows[] = {
        {L"", L""},
        {L"abc", L"abc"},
        {L"a=b&c", L"a=b%26c"},
        {L"x_y", L"x_y"},
        {L"[\\]^`", L"[\\]^`"},
        {L"Error Report 14", L"Error%20Report%20%31%34"},
        {L"-.\r\n", L"%2D%2E%0D%0A"},
        {std::wstring(L"a\0b", 3), L"a%00b"},
        {L"\u00e9", L"%E9"}, // in the ANSI code page 1252
        {L"{|}~@", L"%7B%7C%7D%7E%40"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - rows));
        EXPECT_EQ(row.encoded, EncodeString(row.source));
    }
    EXPECT_EQ(30000u, EncodeString(std::wstring(10000, L' ')).size()) << "a long input";
}

} // namespace
} // namespace tarquel
