/*
 * Gathers a request's peer address, forwarding headers and TLS state, and leaves the decision
 * about its origin to origin_of_request.
 */
#include "site/http/client_origin.h"

#include "site/http/http_message.h"

namespace tarquel::site {

client_origin client_of(const http_request& request, std::span<const address_range> trusted) {
    return origin_of_request(request.peer_address, request.joined_header("X-Forwarded-For"),
                             request.joined_header("X-Forwarded-Proto"), trusted,
                             request.peer_secure);
}

} // namespace tarquel::site
