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
    std::string cause;         // why the site failed (a 5xx), for the access log

    // A refusal with a one-line reason, and for a failure of the site its cause.
    static http_answer refused(int status, const std::string& reason,
                               const std::string& cause = "") {
        return {status, "text/plain; charset=utf-8", reason + "\n", 0, cause};
    }
};

} // namespace tarquel::site
