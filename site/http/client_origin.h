#pragma once
// Whom a request is from: the one place that decides the client's address and whether it reached
// the site over TLS. Today that is the connection's other end; a proxy the site trusts would be
// believed here about the client behind it.
#include <string>

namespace tarquel::site {

struct http_request;

struct client_origin {
    std::string address; // numeric, as the access log and the limits per address see it
    bool is_secure = false;
};

// The client of `request`, from its connection (and, where that is trusted, its headers).
client_origin client_of(const http_request& request);

} // namespace tarquel::site
