/*
 * Checks that a text is cut after a number of characters, not bytes, and that an ellipsis marks
 * the cut without counting towards the limit.
 */
#include "site/logic/shortened_text.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

const std::string ellipsis = "\xE2\x80\xA6";

TEST(ShortenedText, KeepsAShortTextAndCutsALongOneBetweenCharacters) {
    // In the last row the first character is "a" with three bytes after it and the second is four
    // more, so 1 + 7 bytes stay.
    const struct {
        std::string text;
        std::size_t characters;
        std::string shown;
    } cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc" + ellipsis},
        {"abcd", 0, ellipsis},
        {"caf\xC3\xA9s", 4, "caf\xC3\xA9" + ellipsis}, // a two-byte character kept whole
        {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC" + ellipsis},
        {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80" + ellipsis},
        {std::string("a\0bc", 4), 2, std::string("a\0", 2) + ellipsis},
        // Not UTF-8: a byte that continues nothing begins a character, of four bytes at most.
        {std::string(5, '\x80'), 2, std::string(5, '\x80')},
        {std::string(9, '\x80'), 2, std::string(8, '\x80') + ellipsis},
        {"a" + std::string(9, '\x80'), 2, "a" + std::string(7, '\x80') + ellipsis},
    };
    for (const auto& c : cases) {
        // PrintToString escapes the null and non-UTF-8 bytes of these texts.
        SCOPED_TRACE(::testing::PrintToString(c.text) + " to " + std::to_string(c.characters));
        EXPECT_EQ(c.shown, shortened(c.text, c.characters));
    }
}

TEST(ShortenedText, AVeryLongTextOfAnyBytesComesOutBounded) {
    for (const char byte : {'x', '\x80', '\xC3'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        // 200 characters of at most four bytes and the three-byte ellipsis: 803 bytes.
        EXPECT_LE(shortened(std::string(8 * 1024 * 1024, byte), 200).size(), 4u * 200 + 3);
    }
}

} // namespace
} // namespace tarquel::site
