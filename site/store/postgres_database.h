#pragma once
// The PostgreSQL engine (libpq), for many instances of the site sharing one server: a pool of
// connections per instance, bounded in size, each statement prepared once per connection. A
// connection found lost is dropped with the idle ones beside it (a server that went away took
// them all) and a transaction that had not reached its commit runs again on a new one; a
// commit whose outcome the lost connection hid is reported as a failure, never repeated. Outside
// a transaction, a statement lost after it was sent is run again only when it only reads: any
// other may have been carried out and committed before the connection went. Every round trip has
// a limit of its own on this side (connecting, each statement, the commit): a server that stops
// answering is given up then (database_unavailable), with the idle connections.
#include "site/store/database.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarquel::site {

struct pool_settings {
    std::size_t size = 8;                               // connections at most
    std::chrono::milliseconds wait{5000};               // for a free one, then database_error
    std::chrono::milliseconds statement_timeout{10000}; // each statement, on the server
    // Each round trip waits for the server's answer this much longer than the server's own limit.
    std::chrono::milliseconds answer_margin{2000};
    std::chrono::seconds connect_timeout{3}; // each connection, here
};

class postgres_database final : public database {
  public:
    // `conninfo` is a libpq connection string or postgresql:// address. Opens the first
    // connection at once; raises database_error when it cannot.
    postgres_database(std::string conninfo, pool_settings settings);
    ~postgres_database() override;

    std::vector<sql_row> query(std::string_view sql,
                               const std::vector<sql_value>& parameters) override;
    using database::transact;
    // `waiting_since` is not needed: the pool's wait is `wait` from the request for a connection.
    void transact(const std::function<void()>& work,
                  std::chrono::steady_clock::time_point waiting_since) override;
    const std::vector<schema_step>& schema() const override;
    text_search incident_search(const std::string& text) override;
    text_index incident_index() const override;
    void lock_schema() override;
    void lock_accounts() override;
    std::int64_t incident_numbers_given() override;
    void continue_numbers(std::int64_t incidents_given) override;
    bool shared() const override { return true; }
    bool commits_one_at_a_time() const override { return false; }

    class connection;

  private:
    // A connection of the pool for one transaction or statement; given back when destroyed.
    class lease {
      public:
        lease(postgres_database& pool, std::unique_ptr<connection> held);
        ~lease();
        lease(const lease&) = delete;
        lease& operator=(const lease&) = delete;
        connection& operator*() const { return *held_; }
        // The connection was lost: it is not given back, nor are the idle ones.
        void lost();

      private:
        postgres_database& pool_;
        std::unique_ptr<connection> held_;
    };

    lease acquire();
    std::unique_ptr<connection> connect();
    void give_back(std::unique_ptr<connection> held);
    void forget(bool drop_idle);

    const std::string conninfo_;
    const pool_settings settings_;
    std::mutex lock_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<connection>> idle_;
    std::size_t open_ = 0; // idle and lent
};

} // namespace tarquel::site
