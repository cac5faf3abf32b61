#include "transport/request_target.h"

#include "winservices/text_helpers.h"

#include <algorithm>

namespace tarquel {

namespace {

bool starts_with(std::wstring_view text, std::wstring_view prefix) noexcept {
    return text.substr(0, prefix.size()) == prefix;
}

// The port number written in `digits`, or 0 when it is none.
std::uint16_t port_number(std::wstring_view digits) noexcept {
    // Five digits at most, so the sum stays within 99999 and cannot overflow before the range
    // check.
    if (digits.empty() || digits.size() > 5)
        return 0;
    std::uint32_t value = 0;
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            return 0;
        value = value * 10 + static_cast<std::uint32_t>(c - L'0');
    }
    return value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
}

} // namespace

url_target parse_url(std::wstring_view url) {
    url_target target;
    const std::wstring lowered = text::lower_case(url);
    // A view into `lowered`, which must therefore outlive the parsing; the target receives copies.
    std::wstring_view rest = lowered;
    if (starts_with(rest, L"http://")) {
        rest.remove_prefix(7);
    } else if (starts_with(rest, L"https://")) {
        rest.remove_prefix(8);
        target.secure = true;
        target.port = 443;
    }
    const std::size_t slash = rest.find(L'/');
    std::wstring_view host = rest.substr(0, slash);
    if (slash != std::wstring_view::npos)
        target.object = rest.substr(slash + 1);
    // The last colon, so that a bracketed address such as [::1] keeps its own colons.
    const std::size_t colon = host.rfind(L':');
    // A "]" after the colon means that the colon belongs to the address: "[::1]" has no port,
    // while "[::1]:8080" gives port 8080.
    if (colon != std::wstring_view::npos && host.find(L']', colon) == std::wstring_view::npos) {
        const std::wstring_view digits = host.substr(colon + 1);
        if (!digits.empty()) {
            target.port = port_number(digits);
            target.valid = target.port != 0;
        }
        host = host.substr(0, colon);
    }
    target.host = host;
    return target;
}

std::vector<url_target> proxy_servers(std::wstring_view list) {
    std::vector<url_target> servers;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = std::min(list.find_first_of(L"; \t", at), list.size());
        std::wstring_view entry = list.substr(at, end - at);
        at = end + 1;
        if (const std::size_t equals = entry.find(L'='); equals != std::wstring_view::npos)
            entry.remove_prefix(equals + 1);
        url_target server = parse_url(entry);
        server.object.clear();
        if (server.valid && !server.host.empty())
            servers.push_back(std::move(server));
    }
    return servers;
}

proxy_choice choose_proxy(bool custom, bool use_proxy, std::wstring_view server,
                          std::int32_t port) {
    if (!custom)
        return {0, {}};
    if (!use_proxy)
        return {1, {}};
    std::wstring proxy(server);
    // "proxy" with 8080 becomes "proxy:8080".
    if (port != 80)
        proxy += L":" + std::to_wstring(port);
    return {3, proxy};
}

} // namespace tarquel
