#pragma once
// An answer of the site, before it meets HTTP.
#include <cstdint>
#include <string>

namespace tarquel::site {

struct http_answer {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::int64_t incident = 0; // the incident recorded or named, for the access log

    // A refusal with a one-line reason.
    static http_answer refused(int status, const std::string& reason) {
        return {status, "text/plain; charset=utf-8", reason + "\n", 0};
    }
};

} // namespace tarquel::site
