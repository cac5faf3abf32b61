#pragma once
// The reading of HTTP/1.1 requests from a connection's bytes, strictly: Boost.Beast's parser with
// the site's limits, and the checks beside it. Anything it doubts refuses the request: a length
// that is not plain digits or two that differ (400), control bytes or a bare CR in the header
// (400), a transfer coding other than chunked alone, or from HTTP/1.0 (400), HTTP/1.1 without
// exactly one Host (400), an unknown method (501), an expectation other than 100-continue (417),
// a header past its size or line count (431), a body past its limit (413). It holds no socket:
// the bytes come as they arrive, split anywhere.
#include "site/http/http_message.h"

#include <memory>
#include <string_view>

namespace tarquel::site {

class request_reader {
  public:
    request_reader(std::size_t header_limit, std::size_t header_lines, std::size_t body_limit);
    ~request_reader();
    request_reader(const request_reader&) = delete;
    request_reader& operator=(const request_reader&) = delete;

    // Starts the next request, with an empty request().
    void begin();
    // Takes what it can of `bytes` (what has come and was not taken yet) and returns how many it
    // took: never a byte past the end of the request, none once it is refused.
    std::size_t put(std::string_view bytes);

    bool header_done() const; // the header is read (and request() holds it)
    bool done() const;        // the whole request is read (and request() holds its body)
    int refusal() const;      // 0, or the status the request is refused with
    // The header asks for "100 Continue" before its body is sent.
    bool expects_continue() const;
    bool keep_alive() const;
    unsigned version() const; // 10 or 11

    // The request as far as it is read: method, target, path, query and headers once the header
    // is, the body once the whole is. The connection's own fields are the caller's to fill.
    http_request& request();

  private:
    void take_header();

    struct parsing;
    std::unique_ptr<parsing> parsing_;
    const std::size_t header_limit_, header_lines_, body_limit_;
    http_request request_;
    int refusal_ = 0;
    bool header_taken_ = false, body_taken_ = false;
};

} // namespace tarquel::site
