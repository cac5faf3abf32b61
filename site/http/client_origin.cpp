#include "site/http/client_origin.h"

#include "site/http/http_message.h"

namespace tarquel::site {

client_origin client_of(const http_request& request) {
    return {request.peer_address, request.peer_secure};
}

} // namespace tarquel::site
