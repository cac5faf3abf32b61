#pragma once
// The HTTP face: the exchange and the notification address of the library and the console's
// pages, with the limits every request meets, and one access-log line per request.
#include "site/logic/client_origin.h"
#include "site/logic/rate_limit.h"
#include "site/store/store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace tarquel::site {

class console;

struct server_settings {
    std::string exchange_path = "/diagnose";
    std::string notification_path = "/notify";
    std::size_t body_limit = 8 * 1024 * 1024;  // 413 beyond
    std::chrono::seconds read_timeout{10};     // each wait for the client's next bytes
    std::chrono::seconds keep_alive{5};        // an idle connection's wait for its next request
    std::chrono::seconds request_deadline{30}; // header and body, from the request's first byte
    std::size_t reports_per_minute = 120;      // per client address, on the exchange (429)
    // Counts those reports where several instances see them (a store they share); when null,
    // each instance counts its own.
    std::shared_ptr<event_limit> report_limit;
    std::size_t workers = 64;                  // requests served at the same time
    std::string certificate, private_key;      // both set: TLS
    // The reverse proxies whose X-Forwarded-For and X-Forwarded-Proto name the client.
    std::vector<address_range> trusted_proxies;
};

class site_server {
public:
    // Serves `db`, and the console `pages` when it is not null; /health answers 200 while a
    // report could be recorded and 503 with the reason while not (store::health_problem), for a
    // load balancer. Raises std::runtime_error when the TLS certificate or key cannot be loaded.
    // `log` receives each access-log line (with the cause of every 5xx).
    site_server(store& db, console* pages, server_settings settings,
                std::function<void(const std::string&)> log);
    ~site_server();

    // Binds to `host`:`port` (0: any free port) and returns the port; -1 when it cannot.
    int bind(const std::string& host, int port);
    // Serves until stop; then returns once the requests in flight are answered.
    void run();
    // Safe from any thread, also before run.
    void stop();

private:
    void add_exchange_routes();
    void add_console_routes();
    void add_error_pages();
    void add_health_route();

    store& db_;
    console* pages_;
    server_settings settings_;
    std::function<void(const std::string&)> log_;
    std::unique_ptr<httplib::Server> http_;
    std::function<void()> widen_listen_queue_;
    std::shared_ptr<event_limit> report_limit_;
};

} // namespace tarquel::site
