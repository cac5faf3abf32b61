/*
 * Finds the address and the HTTPS state of a request's client, and turns an address into the key
 * that limits count by. Text becomes an ip_address in parse_ip_address, which the rest builds on:
 * range bases, peers and forwarded hops pass through it before they are compared.
 * origin_of_request starts from the peer and reads the headers only once the peer lies in a
 * trusted range. No state is kept between calls.
 */
#include "site/logic/client_origin.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace tarquel::site {

namespace {

// A hop list longer than this is cut: no real chain of proxies is, and the walk stays bounded.
constexpr std::size_t most_hops = 64;

std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    // Empty or blank text gives an empty view, as there is no character to start at.
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The comma-separated entries of a header, right-most first, at most most_hops of them.
std::vector<std::string_view> entries_from_right(std::string_view header) {
    // The views point into the caller's header, which must outlive them. Even an empty header
    // yields one empty entry, so front() on the result is always valid.
    std::vector<std::string_view> entries;
    while (entries.size() < most_hops) {
        const std::size_t comma = header.rfind(',');
        entries.push_back(
            trimmed(comma == std::string_view::npos ? header : header.substr(comma + 1)));
        if (comma == std::string_view::npos)
            break;
        header = header.substr(0, comma);
    }
    return entries;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::optional<ip_address> parse_ip_address(std::string_view text) {
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // inet_pton reads a NUL-terminated text: longer ones are no address of either kind.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    // Zero-filled, so the at most 45 bytes copied in are followed by a NUL.
    char terminated[INET6_ADDRSTRLEN] = {};
    text.copy(terminated, text.size());
    ip_address address;
    if (inet_pton(AF_INET, terminated, address.bytes.data()) == 1) {
        address.v4 = true;
        return address;
    }
    if (inet_pton(AF_INET6, terminated, address.bytes.data()) != 1)
        return std::nullopt;
    constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(std::begin(mapped), std::end(mapped), address.bytes.begin())) {
        // Built afresh so that the twelve unused bytes stay zero: the defaulted == compares all
        // sixteen, and the mapped and the dotted form of one address must come out equal.
        ip_address v4;
        v4.v4 = true;
        std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.bytes.begin());
        return v4;
    }
    return address;
}

std::string address_text(const ip_address& address) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(address.v4 ? AF_INET : AF_INET6, address.bytes.data(), text, sizeof text);
    return text;
}

bool address_range::contains(const ip_address& address) const {
    if (address.v4 != base.v4)
        return false;
    // Compares bit by bit from the high end: bit 19 is byte 2 with mask 0x80 >> 3 = 0x10. With
    // bits 0 the loop does not run, and the range holds every address of its family.
    for (int bit = 0; bit < bits; ++bit) {
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if ((address.bytes[bit / 8] & mask) != (base.bytes[bit / 8] & mask))
            return false;
    }
    return true;
}

address_range parse_address_range(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto address = parse_ip_address(text.substr(0, slash));
    if (!address)
        throw std::invalid_argument("not an address or ADDRESS/BITS: " +
                                    std::string(text.substr(0, 100)));
    address_range range{*address, address->v4 ? 32 : 128};
    if (slash != std::string_view::npos) {
        const std::string_view bits = text.substr(slash + 1);
        int value = -1;
        const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), value);
        // from_chars takes a minus sign, so negative values need their own test; comparing end
        // refuses trailing text such as "8x".
        if (bits.empty() || error != std::errc() || end != bits.data() + bits.size() || value < 0 ||
            value > range.bits)
            throw std::invalid_argument("the prefix length of " + std::string(text.substr(0, 100)) +
                                        " must be 0 to " + std::to_string(range.bits));
        range.bits = value;
    }
    // With /20 this clears the low four bits of byte 2 and every byte after it. For IPv4 the bytes
    // past the fourth are zero already.
    for (int bit = range.bits; bit < 128; ++bit)
        range.base.bytes[bit / 8] &= static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
    return range;
}

client_origin origin_of_request(std::string_view peer, std::string_view forwarded_for,
                                std::string_view forwarded_proto,
                                std::span<const address_range> trusted, bool tls) {
    const auto is_trusted = [&](const ip_address& address) {
        for (const address_range& range : trusted)
            if (range.contains(address))
                return true;
        return false;
    };
    const auto peer_address = parse_ip_address(peer);
    client_origin origin{peer_address ? address_text(*peer_address) : std::string(peer), tls};
    if (!peer_address || !is_trusted(*peer_address))
        return origin;
    // The proxy that reached us says how its client reached it: the last value is its own.
    if (!forwarded_proto.empty())
        origin.secure =
            tls || equal_ignoring_case(entries_from_right(forwarded_proto).front(), "https");
    if (trimmed(forwarded_for).empty())
        return origin;
    // With "A, B, P" and only P trusted, the walk takes P, goes on to B and stops there, so A is
    // never read. If every hop is trusted, the left-most one read is the answer.
    for (const std::string_view entry : entries_from_right(forwarded_for)) {
        const auto hop = parse_ip_address(entry);
        if (!hop)
            break;
        origin.address = address_text(*hop);
        if (!is_trusted(*hop))
            break;
    }
    return origin;
}

std::string address_limit_key(std::string_view address) {
    const auto parsed = parse_ip_address(address);
    if (!parsed)
        return std::string(address);
    if (parsed->v4)
        return address_text(*parsed);
    ip_address prefix = *parsed;
    // The /64 is the first eight bytes; clearing the rest gives all addresses in it the same key.
    std::fill(prefix.bytes.begin() + 8, prefix.bytes.end(), 0);
    return address_text(prefix) + "/64";
}

} // namespace tarquel::site
