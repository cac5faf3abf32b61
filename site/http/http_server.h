#pragma once
// The site's HTTP/1.1 server. A few threads run the reading and writing of every connection as
// events; a pool of workers runs the handler, and only on requests that were read whole within
// their limits. A slow or idle client so costs a connection, never a worker, and connections are
// capped in total and per address. Requests are read strictly (request_reader.h); a request
// refused before it was read whole closes its connection after the answer, so that no byte of
// it is taken for the next request. Pipelined requests are answered one after the other, in
// their order.
#include "site/http/http_message.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarquel::site {

struct http_limits {
    std::size_t body_limit = 8 * 1024 * 1024;  // 413 beyond
    std::size_t header_limit = 64 * 1024;      // request line and header lines together; 431 beyond
    std::size_t header_lines = 100;            // 431 beyond
    std::chrono::seconds read_timeout{10};     // each wait for the client's next bytes
    std::chrono::seconds keep_alive{5};        // an idle connection's wait for its next request
    std::chrono::seconds request_deadline{30}; // header and body (and TLS handshake) in all
    std::chrono::seconds write_timeout{10};    // each wait for the client to take more of an answer
    // At the total, a new connection closes the one idle longest (or is closed when none is idle);
    // a new one beyond the count of its address is closed at once.
    std::size_t max_connections = 1024;
    std::size_t connections_per_address = 64;
    // The reverse proxies whose X-Forwarded-For and X-Forwarded-Proto name the client. Their
    // connections are not counted by address: every client behind them shares it.
    std::vector<address_range> trusted_proxies;
    std::size_t workers = 64;             // requests handled at the same time
    std::string certificate, private_key; // PEM files, both set: TLS, Strict-Transport-Security
};

class http_server {
  public:
    using handler = std::function<http_response(const http_request&)>;
    // Told of each answer once it is sent (or its connection failed), with the time from the
    // request read whole (or refused) to then. A request refused unread may lack method and path.
    using answered = std::function<void(const http_request&, const http_response&,
                                        std::chrono::steady_clock::duration)>;

    // Raises std::runtime_error when the TLS certificate or key cannot be loaded. `handle` runs
    // on the workers; an exception from it is answered 500.
    http_server(http_limits limits, handler handle, answered told);
    ~http_server();
    http_server(const http_server&) = delete;
    http_server& operator=(const http_server&) = delete;

    // Listens on `host`:`port` (0: a free port) and returns the port. Raises std::runtime_error
    // with the reason when it cannot, a port another program listens on included.
    int bind(const std::string& host, int port);
    // Serves until stop; then returns once the requests handed to the workers are answered.
    void run();
    // Safe from any thread, also before run.
    void stop();

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace tarquel::site
