#pragma once
// A site served in process on a free port of 127.0.0.1, over a store in memory, with helpers that
// talk to it through httplib's client and through a raw socket for requests no client would send.
#include "site/http/site_server.h"
#include "site/store/sqlite_database.h"
#include "transport/form_encoding.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

namespace tarquel::site::testing {

class served_site {
public:
    explicit served_site(server_settings settings = {}, std::string database = ":memory:")
        : db(std::make_unique<sqlite_database>(database)),
          server(db, nullptr, settings, [this](const std::string& line) {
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
