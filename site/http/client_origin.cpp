#include "site/http/client_origin.h"

#include "site/http/http_message.h"

#include <strings.h>

namespace tarquel::site {

namespace {

// Every line of header `name` (any case), joined by "," as one line of the list would be.
std::string joined(const http_request& request, const char* name) {
    std::string lines;
    for (const auto& [header, value] : request.headers) {
        if (strcasecmp(header.c_str(), name) != 0)
            continue;
        if (!lines.empty())
            lines += ',';
        lines += value;
    }
    return lines;
}

} // namespace

client_origin client_of(const http_request& request, std::span<const address_range> trusted) {
    return origin_of_request(request.peer_address, joined(request, "X-Forwarded-For"),
                             joined(request, "X-Forwarded-Proto"), trusted, request.peer_secure);
}

} // namespace tarquel::site
