#pragma once
// Whom a request is from: the one place that decides the client's address and whether it reached
// the site over TLS. That is the connection's other end, unless the other end is a proxy the
// operator named: then its X-Forwarded-For and X-Forwarded-Proto tell (site/logic/client_origin.h).
#include "site/logic/client_origin.h"

#include <span>

namespace tarquel::site {

struct http_request;

// The client of `request`, from its connection and, where its peer is in `trusted`, its headers.
// Never fails.
client_origin client_of(const http_request& request, std::span<const address_range> trusted);

} // namespace tarquel::site
