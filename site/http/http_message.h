#pragma once
// One HTTP request as the site's handlers see it, read whole before any of them does, and the
// answer they give. Nothing of the server library shows here.
#include "site/http/client_origin.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarquel::site {

struct http_request {
    std::string method; // as sent: GET, HEAD, POST, ...
    std::string target; // as sent, the query included
    std::string path;   // the target up to "?", not decoded
    std::string query;  // after "?", not decoded
    // The header lines as they came, in their order (names in their own case).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string peer_address; // the other end of the connection
    bool peer_secure = false; // the connection is TLS
    client_origin client;     // whom the request is from (client_origin.h decides)

    // The value of the first header `name` (any case); empty when there is none.
    std::string header(std::string_view name) const;
    // Every line of header `name` (any case), joined by "," as one line of the list would be.
    std::string joined_header(std::string_view name) const;
};

struct http_response {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // beside the type and length
    std::int64_t incident = 0; // the incident recorded or named, for the access log
    std::string cause;         // of a 5xx, for the access log
};

// The one-line reason the site gives for a refusal with `status`.
std::string reason_of(int status);

// Marks `response` as a document that must not run anything where it is opened: no script, no
// sniffing of its type, no frame; a browser opens it as an origin of its own.
void sandbox(http_response& response);

// A refusal with `status` and its reason as the body, sandboxed.
http_response refusal(int status);

} // namespace tarquel::site
