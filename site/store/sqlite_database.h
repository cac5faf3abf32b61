#pragma once
// The SQLite engine: one file (WAL journal, a busy time-out, every commit synced), or ":memory:".
// One connection, shared by every thread under one lock; statements are prepared once per SQL
// text and kept with the positions of their parameters.
#include "site/store/database.h"

#include <map>
#include <memory>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace tarquel::site {

class sqlite_database final : public database {
public:
    // Opens or creates the file at `path`; to be read only, opens an existing file without
    // writing to it. Raises database_error when it cannot be opened or is not a database.
    explicit sqlite_database(const std::string& path, store_use use = store_use::work);
    ~sqlite_database() override;

    std::vector<sql_row> query(std::string_view sql,
                               const std::vector<sql_value>& parameters) override;
    void transact(const std::function<void()>& work) override;
    const std::vector<schema_step>& schema() const override;
    std::int64_t incident_numbers_given() override;
    void continue_numbers(std::int64_t incidents_given) override;

private:
    struct connection_closer {
        void operator()(sqlite3* db) const noexcept;
    };
    struct statement_finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    using unique_statement = std::unique_ptr<sqlite3_stmt, statement_finalizer>;
    struct prepared_statement {
        unique_statement statement;
        std::vector<int> positions; // of $1, $2, ...; 0 for a number the text does not use
    };

    const prepared_statement& prepared(std::string_view sql);
    void execute(const char* sql);
    [[noreturn]] void fail(const char* what) const;

    std::recursive_mutex lock_;
    std::unique_ptr<sqlite3, connection_closer> db_;
    std::map<std::string, prepared_statement, std::less<>> statements_;
};

} // namespace tarquel::site
