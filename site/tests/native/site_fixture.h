#pragma once
// A site served in process on a free port of 127.0.0.1, with helpers that talk to it through
// httplib's client and through a raw socket for requests no client would send. Its store is
// SQLite in memory, or, when TARQUEL_TEST_POSTGRES_STATE names a server that the tests started
// (tests/postgres/postgres-server.sh), a schema of its own in that PostgreSQL database: the same
// tests run against both stores.
#include "site/http/site_server.h"
#include "site/store/stored_rate_limit.h"
#include "transport/form_encoding.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

namespace tarquel::site::testing {

class served_site {
  public:
    explicit served_site(server_settings settings = {})
        : db(test_database()),
          server(db, nullptr, shared_limits(std::move(settings)), [this](const std::string& line) {
              const std::lock_guard guard(log_lock);
              log.push_back(line);
          }) {
        port = server.bind("127.0.0.1", 0);
        serving = std::thread([this] { server.run(); });
    }
    ~served_site() {
        server.stop();
        serving.join();
    }

    // A store of its own for each test: an empty schema when the tests run on PostgreSQL.
    static std::unique_ptr<database> test_database();

    // What `tarquel-site serve` sets for a store that instances share.
    server_settings shared_limits(server_settings settings) {
        if (db.shared())
            settings.report_limit = std::make_shared<stored_rate_limit>(
                db, "reports", settings.reports_per_minute, std::chrono::seconds(60));
        return settings;
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(20);
        return c;
    }

    // Sends `request` as it is and returns everything the site answered before it closed. With a
    // pause, the first `at_once` bytes go at once and the rest one by one.
    std::string raw(const std::string& request, std::chrono::milliseconds pause_per_byte = {},
                    std::size_t at_once = 0) const;

    // The access log once it has `count` lines (each is written just after its answer is sent),
    // or as it is after two seconds.
    std::vector<std::string> log_lines(std::size_t count) {
        for (int i = 0; i < 200; ++i) {
            {
                const std::lock_guard guard(log_lock);
                if (log.size() >= count)
                    return log;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::lock_guard guard(log_lock);
        return log;
    }

    store db;
    site_server server;
    int port = 0;
    std::mutex log_lock;
    std::vector<std::string> log;

  private:
    std::thread serving;
};

// The body the library posts for items "Name:value": values as Latin-1 bytes.
std::string library_body(const std::vector<std::wstring>& items);

// Items 1 to 22 as the library sends them for one error.
std::vector<std::wstring> library_items(std::wstring routine = L"PrintAll");

} // namespace tarquel::site::testing
