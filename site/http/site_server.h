#pragma once
// The HTTP face: the exchange and the notification address of the library and the console's
// pages, with the limits every request meets (http_server.h), and one access-log line per request.
#include "site/http/http_server.h"
#include "site/logic/rate_limit.h"
#include "site/store/store.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tarquel::site {

class console;

struct server_settings : http_limits {
    std::string exchange_path = "/diagnose";
    std::string notification_path = "/notify";
    std::size_t reports_per_minute = 120; // per client address (IPv6 by /64): exchange and notify
    // Counts those reports where several instances see them (a store they share); when null,
    // each instance counts its own.
    std::shared_ptr<event_limit> report_limit;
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

    // Binds to `host`:`port` (0: any free port) and returns the port; raises std::runtime_error
    // with the reason when it cannot (a port in use included).
    int bind(const std::string& host, int port);
    // Serves until stop; then returns once the requests in flight are answered.
    void run();
    // Safe from any thread, also before run.
    void stop();

  private:
    http_response handle(const http_request& request);
    http_response exchange(const http_request& request);
    http_response console_page(const http_request& request);
    http_response health();
    void log_answer(const http_request& request, const http_response& response,
                    std::chrono::steady_clock::duration took);

    store& db_;
    console* pages_;
    server_settings settings_;
    std::function<void(const std::string&)> log_;
    std::shared_ptr<event_limit> report_limit_;
    http_server http_;
};

} // namespace tarquel::site
