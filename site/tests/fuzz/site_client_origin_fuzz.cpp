// The trusted-proxy decision over any input: the ranges (comma-separated), the peer, the
// X-Forwarded-For and X-Forwarded-Proto texts, cut at zero bytes. A range is read or refused with
// invalid_argument and holds its own base; an address read comes back from its text; the origin
// is the peer itself unless the peer is trusted, and otherwise an address read from the headers.
#include "site/logic/client_origin.h"
#include "tests/fuzz/fuzz_input.h"

#include <stdexcept>
#include <vector>

namespace {

using tarquel::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::site;
    const std::vector<std::string_view> parts = tarquel::fuzz::parts(data, size, 4);
    const auto part = [&](std::size_t i) {
        return i < parts.size() ? parts[i] : std::string_view();
    };

    std::vector<address_range> trusted;
    std::string_view ranges = part(0);
    while (!ranges.empty()) {
        const std::size_t comma = ranges.find(',');
        try {
            const address_range range = parse_address_range(ranges.substr(0, comma));
            check(range.bits >= 0 && range.bits <= (range.base.v4 ? 32 : 128),
                  "a prefix length fits its address");
            check(range.contains(range.base), "a range holds its own base");
            trusted.push_back(range);
        } catch (const std::invalid_argument&) {
        }
        ranges = comma == std::string_view::npos ? std::string_view() : ranges.substr(comma + 1);
    }

    for (std::size_t i = 1; i < 3; ++i)
        if (const auto address = parse_ip_address(part(i))) {
            const auto again = parse_ip_address(address_text(*address));
            check(again && *again == *address, "an address comes back from its text");
            check(!address_limit_key(part(i)).empty(), "an address has a limit key");
        }

    const client_origin origin = origin_of_request(part(1), part(2), part(3), trusted, false);
    const auto peer = parse_ip_address(part(1));
    bool peer_trusted = false;
    for (const address_range& range : trusted)
        peer_trusted = peer_trusted || (peer && range.contains(*peer));
    if (!peer_trusted) {
        check(origin.address == (peer ? address_text(*peer) : std::string(part(1))),
              "an untrusted peer is the client");
        check(!origin.secure, "an untrusted peer's scheme is its connection's");
    } else {
        check(parse_ip_address(origin.address).has_value(), "a forwarded client is an address");
    }
    return 0;
}
