/*
 * Table tests for the two percent-encoders, where a row pairs an input with its exact output, for
 * general text in one test and mail addresses in the other.
 */
#include "dialogs/encode_string.h"

#include <gtest/gtest.h>

namespace tarquel::text {
namespace {

// The kept letters are one run of character codes, so the signs between Z and a stay, while digits
// lie below it and are escaped: 14 becomes %31%34.
TEST(EncodeString, EscapesAllButAToLowerZAndEquals) {
    const struct {
        std::string source, encoded;
    } rows[] = {
        {"", ""},
        {"abc", "abc"},
        {"a=b&c", "a=b%26c"},
        {"x_y", "x_y"},
        {"[\\]^`", "[\\]^`"},
        {"Error Report 14", "Error%20Report%20%31%34"},
        {"-.\r\n", "%2D%2E%0D%0A"},
        {std::string("a\0b", 3), "a%00b"},
        {"\xE9\xFF", "%E9%FF"},
        {"{|}~@", "%7B%7C%7D%7E%40"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        EXPECT_EQ(row.encoded, encode_string(row.source));
    }
    // A space becomes the three characters %20, so 10000 of them give 30000.
    EXPECT_EQ(30000u, encode_string(std::string(10000, ' ')).size()) << "a long input";
}

// Here = is escaped and digits stay. A % is escaped too, so x%41 becomes x%2541.
TEST(EncodeMailAddress, KeepsOnlyAddressCharacters) {
    const struct {
        std::string address, encoded;
    } rows[] = {
        {"support@acme.example", "support@acme.example"},
        {"first.last+tag_1-x@host.example", "first.last+tag_1-x@host.example"},
        {"a@b?cc=c@d&body=x", "a@b%3Fcc%3Dc@d%26body%3Dx"},
        {"a@b\" /c", "a@b%22%20%2Fc"},
        {"a@b#x%41", "a@b%23x%2541"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(row.encoded, encode_mail_address(row.address));
    }
}

} // namespace
} // namespace tarquel::text
