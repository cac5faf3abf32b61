/*
 * Checks the conversion between Windows-1252 bytes and UTF-8 in both directions. One test sends
 * all 256 bytes out and back, one pins single characters to their UTF-8 bytes, and one covers text
 * that 1252 cannot hold, where the fallback passed by the caller decides what is written.
 */
#include "site/logic/windows_1252.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

TEST(Windows1252, EveryByteIsACharacterAndComesBack) {
    std::string every_byte;
    // The counter is an int because a char cannot reach 256, and the loop would not end.
    for (int c = 0; c < 256; ++c)
        every_byte.push_back(static_cast<char>(c));
    const std::string utf8 = utf8_from_1252(every_byte);
    EXPECT_EQ(every_byte, windows_1252_from_utf8(utf8, question_mark));
}

TEST(Windows1252, ConvertsTheCharactersOfTheHighRange) {
    const struct {
        std::string ansi;
        std::string utf8;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\x80", "\xE2\x82\xAC"}, // euro sign
        {"\x9F", "\xC5\xB8"},     // Y with diaeresis
        {"\x81", "\xC2\x81"},     // unassigned: the control character of that number
        {"caf\xE9", "caf\xC3\xA9"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xC3\x28", "\xC3\x83("}, // bytes that are not UTF-8 are 1252 text all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ansi));
        EXPECT_EQ(c.utf8, utf8_from_1252(c.ansi));
    }
}

TEST(Windows1252, WritesWhatItCannotHoldThroughTheFallback) {
    // The literal is split before the b because b is a hexadecimal digit and would otherwise be
    // read as part of the escape \x83.
    EXPECT_EQ("a?b", windows_1252_from_utf8("a\xE2\x98\x83"
                                            "b",
                                            question_mark)); // snowman
    EXPECT_EQ("&#9731;", windows_1252_from_utf8("\xE2\x98\x83", html_character_reference));
    EXPECT_EQ("&#128512;", windows_1252_from_utf8("\xF0\x9F\x98\x80", html_character_reference));
    EXPECT_EQ("?(", windows_1252_from_utf8("\xC3(", question_mark));         // cut sequence
    EXPECT_EQ("???", windows_1252_from_utf8("\xED\xA0\x80", question_mark)); // a surrogate
    EXPECT_EQ("???", windows_1252_from_utf8("\xE0\x80\xAF", question_mark)); // overlong
}

} // namespace
} // namespace tarquel::site
