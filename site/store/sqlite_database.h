#pragma once
// The SQLite engine: one file (WAL journal, a busy time-out, every commit synced), or ":memory:".
// Writes go through one connection, shared by every thread under one lock; reads outside a
// transaction run on connections of their own, so that they go on beside a writer (WAL readers
// see the last commit) and do not wait for its lock. Statements are prepared once per SQL text
// and connection, and kept with the positions of their parameters.
#include "site/store/database.h"
#include "site/store/sqlite_trigrams.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tarquel::site {

class sqlite_database final : public database {
  public:
    // Opens or creates the file at `path`; to be read only, opens an existing file without
    // writing to it. Raises database_error when it cannot be opened or is not a database.
    explicit sqlite_database(const std::string& path, store_use use = store_use::work);
    ~sqlite_database() override;

    std::vector<sql_row> query(std::string_view sql,
                               const std::vector<sql_value>& parameters) override;
    using database::transact;
    void transact(const std::function<void()>& work,
                  std::chrono::steady_clock::time_point waiting_since) override;
    const std::vector<schema_step>& schema() const override;
    text_search incident_search(const std::string& text) override;
    text_index incident_index() const override;
    std::string search_document(std::string_view text) const override;
    bool tidy_search_index() override;
    std::int64_t incident_numbers_given() override;
    void continue_numbers(std::int64_t incidents_given) override;

    class connection;

  private:
    std::vector<sql_row> write(std::string_view sql, const std::vector<sql_value>& parameters);

    const std::string path_;
    const store_use use_;
    const sqlite_trigrams trigrams_; // before the connections it serves, so that it outlives them
    std::recursive_mutex lock_;      // the writer's
    std::unique_ptr<connection> writer_;
    std::mutex readers_lock_;
    std::vector<std::unique_ptr<connection>> idle_readers_;
};

} // namespace tarquel::site
