#pragma once
// Where a request goes: the server, port and path of a URL, and the proxy that the session uses.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarquel {

struct url_target {
    std::wstring host;   // the server name, without a port
    std::wstring object; // the path and query, without the leading "/"
    std::uint16_t port = 80;
    bool secure = false; // "https://": port 443 unless written, and the connection encrypted
    bool valid = true;   // false when the port written in the URL is not a port number
};

// The URL lower-cased (the site's addresses are case-blind) and split at the first "/" after an
// optional "http://" or "https://". A port after the last ":" of the host part is taken out of
// the host; "host:" keeps the default port.
url_target parse_url(std::wstring_view url);

struct proxy_choice {
    std::uint32_t access_type; // 0 the system's settings, 1 direct, 3 through `proxy`
    std::wstring proxy;        // empty unless access_type is 3
};

// The servers of a proxy list as WinINet writes one ("proxy:8080", "http=a:8080;https=b:3128",
// entries parted by ";" or blanks, each with an optional "scheme=" and "scheme://"): each entry's
// host, lower-cased, and port (unless written 80, or 443 after "https://"). Entries without a
// host, or whose port is no port, are left out.
std::vector<url_target> proxy_servers(std::wstring_view list);

// The system's settings unless `custom`; then direct, or `server` with ":" and the port
// (port 80 is written as the bare server name).
proxy_choice choose_proxy(bool custom, bool use_proxy, std::wstring_view server, std::int32_t port);

} // namespace tarquel
