#pragma once
// Who a request comes from. Behind a reverse proxy every connection is the proxy's: only for the
// proxies an operator names are their X-Forwarded-For and X-Forwarded-Proto believed, and then
// the client is the right-most address of X-Forwarded-For that is not one of those proxies (the
// entries left of it were written by whoever sent the request and prove nothing).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarquel::site {

struct ip_address {
    std::array<std::uint8_t, 16> bytes{}; // IPv4 in the first four
    bool v4 = false;

    bool operator==(const ip_address&) const = default;
};

// An address in its usual text (IPv4 dotted, IPv6 as inet_pton reads it, "[...]" allowed
// around IPv6); an IPv4 address mapped into IPv6 (::ffff:a.b.c.d) is read as the IPv4 one.
// Nothing for any other text, a port included.
std::optional<ip_address> parse_ip_address(std::string_view text);

// The address's canonical text (IPv6 compressed, lower case).
std::string address_text(const ip_address& address);

// ADDRESS or ADDRESS/BITS (BITS up to 32 for IPv4, 128 for IPv6; without: the one address).
struct address_range {
    ip_address base; // with the bits past the prefix cleared
    int bits = 0;

    bool contains(const ip_address& address) const;
};

// Raises std::invalid_argument with a one-line reason for any other text.
address_range parse_address_range(std::string_view text);

struct client_origin {
    std::string address; // the client's, canonical when it is an address
    bool secure = false; // the client's connection is HTTPS (to us, or to the trusted proxy)
};

// The client of a request that reached us from `peer` (the connection's address; over TLS when
// `tls`) with the X-Forwarded-For and X-Forwarded-Proto headers given (each several header lines
// joined by ","; empty when absent). Headers are used only when `peer` is in `trusted`; an entry
// of X-Forwarded-For that is no address ends the walk at the hop before it. Never fails.
client_origin origin_of_request(std::string_view peer, std::string_view forwarded_for,
                                std::string_view forwarded_proto,
                                std::span<const address_range> trusted, bool tls);

// What the limits per client count by: the address itself for IPv4, its /64 for IPv6 (one
// household or host is given a whole /64); the text as it is when it is no address.
std::string address_limit_key(std::string_view address);

} // namespace tarquel::site
