#include "site/logic/client_origin.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tarquel::site {
namespace {

TEST(ClientOrigin, ReadsRangesAndRefusesOtherText) {
    const struct {
        const char* text;
        const char* inside;
        const char* outside;
    } ranges[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.2"},
        {"10.0.0.0/8", "10.255.1.2", "11.0.0.1"},
        {"10.1.2.3/8", "10.9.9.9", "9.255.255.255"}, // the host bits are cleared
        {"0.0.0.0/0", "203.0.113.9", "::1"},         // every IPv4 address, no IPv6 one
        {"::1", "::1", "::2"},
        {"2001:db8::/32", "2001:db8:ffff::1", "2001:db9::1"},
        {"[2001:db8::1]", "2001:db8::1", "2001:db8::2"},
        {"fe80::/10", "febf::1", "fec0::1"},
        {"::ffff:192.0.2.1", "192.0.2.1", "192.0.2.2"}, // a mapped address is the IPv4 one
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.text);
        const address_range range = parse_address_range(r.text);
        EXPECT_TRUE(range.contains(*parse_ip_address(r.inside)));
        EXPECT_FALSE(range.contains(*parse_ip_address(r.outside)));
    }
    for (const char* bad :
         {"", "/8", "10.0.0.0/", "10.0.0.0/33", "::/129", "10.0.0.0/-1", "10.0.0.0/8x", "10.0.0",
          "10.0.0.1:80", "localhost", "1.2.3.4/ 8", "2001:db8::1%eth0", "[::1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_address_range(bad), std::invalid_argument);
    }
}

TEST(ClientOrigin, BelievesForwardedHeadersOnlyFromTrustedProxies) {
    const std::vector<address_range> trusted = {parse_address_range("127.0.0.1"),
                                                parse_address_range("10.0.0.0/8"),
                                                parse_address_range("2001:db8:f::/48")};
    const struct {
        const char* peer;
        const char* forwarded_for;
        const char* forwarded_proto;
        const char* address;
        bool secure;
    } cases[] = {
        // Without a trusted peer nothing forwarded counts.
        {"192.0.2.5", "203.0.113.9", "https", "192.0.2.5", false},
        {"192.0.2.5", "", "", "192.0.2.5", false},
        // The proxy's own client, the right-most entry.
        {"127.0.0.1", "203.0.113.9", "https", "203.0.113.9", true},
        {"127.0.0.1", "203.0.113.9", "http", "203.0.113.9", false},
        {"127.0.0.1", "203.0.113.9", "HTTPS", "203.0.113.9", true},
        // What the client wrote itself, left of it, proves nothing.
        {"127.0.0.1", "198.51.100.1, 203.0.113.9", "", "203.0.113.9", false},
        // A chain of trusted proxies: the first untrusted from the right.
        {"127.0.0.1", "198.51.100.1, 203.0.113.9, 10.2.3.4", "https", "203.0.113.9", true},
        {"127.0.0.1", "198.51.100.1,203.0.113.9,10.2.3.4", "", "203.0.113.9", false},
        // Every hop trusted: the left-most is the client as far as anyone knows.
        {"127.0.0.1", "10.0.0.7, 10.0.0.8", "", "10.0.0.7", false},
        // An entry that is no address ends the walk at the hop before it.
        {"127.0.0.1", "203.0.113.9, unknown", "", "127.0.0.1", false},
        {"127.0.0.1", "203.0.113.9:4711", "", "127.0.0.1", false},
        {"127.0.0.1", "garbage, 203.0.113.9", "", "203.0.113.9", false},
        {"127.0.0.1", " , ", "", "127.0.0.1", false},
        // The last X-Forwarded-Proto is the trusted proxy's own.
        {"127.0.0.1", "203.0.113.9", "http, https", "203.0.113.9", true},
        {"127.0.0.1", "203.0.113.9", "https, http", "203.0.113.9", false},
        // IPv6, canonical text; a peer mapped into IPv6 is its IPv4 address.
        {"2001:db8:f:1::9", "[2001:DB8:1:2:0:0:0:5]", "", "2001:db8:1:2::5", false},
        {"::ffff:127.0.0.1", "203.0.113.9", "", "203.0.113.9", false},
        {"::ffff:192.0.2.5", "203.0.113.9", "", "192.0.2.5", false},
        // A peer that is no address is kept as it is.
        {"", "203.0.113.9", "https", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " | " + c.forwarded_for + " | " + c.forwarded_proto);
        const client_origin origin =
            origin_of_request(c.peer, c.forwarded_for, c.forwarded_proto, trusted, false);
        EXPECT_EQ(c.address, origin.address);
        EXPECT_EQ(c.secure, origin.secure);
    }
    EXPECT_TRUE(origin_of_request("192.0.2.5", "", "http", trusted, true).secure)
        << "a connection over TLS is secure whatever a header says";
}

TEST(ClientOrigin, CountsIPv6ByItsSlash64) {
    EXPECT_EQ("203.0.113.9", address_limit_key("203.0.113.9"));
    EXPECT_EQ("2001:db8:1:2::/64", address_limit_key("2001:db8:1:2:aaaa:bbbb:cccc:dddd"));
    EXPECT_EQ(address_limit_key("2001:db8:1:2::1"), address_limit_key("2001:db8:1:2:ffff::9"));
    EXPECT_NE(address_limit_key("2001:db8:1:2::1"), address_limit_key("2001:db8:1:3::1"));
    EXPECT_EQ("192.0.2.1", address_limit_key("::ffff:192.0.2.1"));
    EXPECT_EQ("not an address", address_limit_key("not an address"));
}

} // namespace
} // namespace tarquel::site
