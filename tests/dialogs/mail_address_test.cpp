/*
 * Checks against fixed pairs that letters, digits and the usual address punctuation pass through,
 * while characters that could begin a query, another field or a quoted argument become percent
 * escapes.
 */
#include "dialogs/mail_address.h"

#include <gtest/gtest.h>

namespace tarquel::text {
namespace {

TEST(EncodeMailAddress, KeepsOnlyAddressCharacters) {
    // The percent sign is escaped as well, so "%41" becomes "%2541" and cannot be read back as
    // "A".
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
