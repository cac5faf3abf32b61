/*
 * Runs is_web_address over a table of accepted and refused strings; a broken rule is reported with
 * the address that showed it.
 */
#include "site/logic/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace tarquel::site {
namespace {

TEST(WebAddress, TakesOnlyPlainHttpAndHttpsAddresses) {
    // The last two rows stand on either side of the length limit: 8 bytes of scheme and 1992
    // letters make 2000 and pass, one letter more makes 2001 and is refused.
    const struct {
        std::string address;
        bool taken;
    } cases[] = {
        {"https://bugs.example/issue/42", true},
        {"http://bugs.example/1?q=a&b=%22", true},
        {"https://bugs.example/\"><script>", true}, // escaped where it is shown
        {"javascript:alert(1)", false},
        {"JAVASCRIPT:alert(1)", false},
        {"HTTPS://bugs.example/", false}, // the scheme as the site writes it
        {"ftp://bugs.example/1", false},
        {"file:///etc/passwd", false},
        {"bugs.example/1", false},
        {"https://bugs.example/a b", false},
        {"https://bugs.example/\n", false},
        {"https://bugs.example/\xC3\xA9", false},
        {"", false},
        {"https://" + std::string(1992, 'a'), true},
        {"https://" + std::string(1993, 'a'), false}, // over 2,000 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_web_address(c.address), c.taken) << c.address;
}

} // namespace
} // namespace tarquel::site
