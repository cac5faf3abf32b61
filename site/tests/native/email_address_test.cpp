/*
 * Runs is_mail_address over a table of addresses and the verdict expected for each, then over one
 * address that is too long. The refused ones include line breaks, angle brackets and quotes, which
 * would mean something to a mail server beyond the plain address.
 */
#include "site/logic/email_address.h"

#include <gtest/gtest.h>

#include <string>

namespace tarquel::site {
namespace {

TEST(MailAddress, TakesPlainAddressesOnly) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"ann@example.com", true},
        {"ann.o'neil+orders@mail.example.co.uk", true},
        {"", false},
        {"ann", false},
        {"ann@localhost", false},
        {"ann@@example.com", false},
        {".ann@example.com", false},
        {"ann..b@example.com", false},
        {"ann@-example.com", false},
        {"ann @example.com", false},
        {"ann@example.com\r\nRCPT TO:<b@example.com>", false},
        {"<ann@example.com>", false},
        {"\"ann\"@example.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(c.valid, is_mail_address(c.address));
    }
    // Its characters are all acceptable, so length alone must refuse it: 250 + 12 = 262.
    EXPECT_FALSE(is_mail_address(std::string(250, 'a') + "@example.com"));
}

} // namespace
} // namespace tarquel::site
