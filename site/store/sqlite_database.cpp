#include "site/store/sqlite_database.h"

#include <cassert>
#include <sqlite3.h>

namespace tarquel::site {

namespace {

// Numbers that never go back: AUTOINCREMENT keeps an incident number from being given twice,
// even after the newest incidents were deleted.
const std::vector<schema_step> sqlite_schema = {
    {1,
     {R"(CREATE TABLE signatures (
            id INTEGER PRIMARY KEY,
            signature TEXT NOT NULL UNIQUE,
            project TEXT NOT NULL, version TEXT NOT NULL, module TEXT NOT NULL,
            routine TEXT NOT NULL, line INTEGER NOT NULL, error_number INTEGER NOT NULL,
            first_seen TEXT NOT NULL, last_seen TEXT NOT NULL,
            incident_count INTEGER NOT NULL DEFAULT 0,
            status TEXT NOT NULL DEFAULT 'new', article TEXT NOT NULL DEFAULT '',
            fix_url TEXT NOT NULL DEFAULT '', action TEXT NOT NULL DEFAULT '',
            diagnosed_at TEXT NOT NULL DEFAULT '', diagnosed_by TEXT NOT NULL DEFAULT ''))",
      R"(CREATE TABLE incidents (
            number INTEGER PRIMARY KEY AUTOINCREMENT,
            signature_id INTEGER NOT NULL REFERENCES signatures(id),
            received_at TEXT NOT NULL, address TEXT NOT NULL, is_refresh INTEGER NOT NULL,
            description TEXT NOT NULL, context TEXT NOT NULL, dll_versions TEXT NOT NULL,
            os_name TEXT NOT NULL, os_version TEXT NOT NULL, os_build TEXT NOT NULL,
            user_login TEXT NOT NULL, report TEXT NOT NULL, user_full_name TEXT NOT NULL,
            user_email TEXT NOT NULL, user_notes TEXT NOT NULL, proxy_server TEXT NOT NULL,
            proxy_port TEXT NOT NULL, use_proxy INTEGER NOT NULL, custom_proxy INTEGER NOT NULL))",
      "CREATE INDEX incidents_by_signature ON incidents(signature_id, number)",
      "CREATE INDEX incidents_by_time ON incidents(received_at)",
      "CREATE INDEX incidents_by_email ON incidents(user_email)",
      R"(CREATE TABLE notifications (
            id INTEGER PRIMARY KEY,
            signature_id INTEGER NOT NULL REFERENCES signatures(id),
            email TEXT NOT NULL, incident INTEGER NOT NULL, requested_at TEXT NOT NULL,
            notified_status TEXT NOT NULL DEFAULT '',
            UNIQUE (signature_id, email)))",
      R"(CREATE TABLE outbox (
            id INTEGER PRIMARY KEY,
            notification_id INTEGER REFERENCES notifications(id) ON DELETE SET NULL,
            recipient TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL,
            queued_at TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,
            next_attempt_at TEXT NOT NULL, sent_at TEXT NOT NULL DEFAULT '',
            failed_at TEXT NOT NULL DEFAULT '', last_error TEXT NOT NULL DEFAULT ''))",
      R"(CREATE TABLE users (
            id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
            created_at TEXT NOT NULL))",
      R"(CREATE TABLE sessions (
            token_hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),
            csrf TEXT NOT NULL, expires_at TEXT NOT NULL))"}},
    {2,
     {R"(CREATE TABLE rate_counts (
            name TEXT NOT NULL, key TEXT NOT NULL, window_start TEXT NOT NULL,
            count INTEGER NOT NULL, PRIMARY KEY (name, key, window_start)))"}},
    {3,
     {R"(CREATE TABLE signature_counts (
            signature_id INTEGER NOT NULL REFERENCES signatures(id), shard INTEGER NOT NULL,
            count INTEGER NOT NULL, last_seen TEXT NOT NULL,
            PRIMARY KEY (signature_id, shard)))",
      "INSERT INTO signature_counts SELECT id, 0, incident_count, last_seen FROM signatures",
      "ALTER TABLE signatures DROP COLUMN incident_count",
      "ALTER TABLE signatures DROP COLUMN last_seen"}},
    {4,
     {R"(CREATE TABLE sign_in_counts (
            key TEXT PRIMARY KEY, attempts INTEGER NOT NULL, last_at INTEGER NOT NULL))",
      "CREATE INDEX sign_in_counts_by_time ON sign_in_counts(last_at)",
      R"(CREATE TABLE sign_in_addresses (
            user_id INTEGER NOT NULL REFERENCES users(id), address TEXT NOT NULL,
            last_at INTEGER NOT NULL, PRIMARY KEY (user_id, address)))",
      "CREATE TABLE health_writes (id INTEGER PRIMARY KEY, written_at TEXT NOT NULL)",
      "INSERT INTO health_writes (id, written_at) VALUES (1, '')"}},
};

} // namespace

void sqlite_database::connection_closer::operator()(sqlite3* db) const noexcept {
    [[maybe_unused]] const int closed = sqlite3_close(db);
    assert(closed == SQLITE_OK); // every statement is finalized before the connection goes
}

void sqlite_database::statement_finalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement); // its result repeats the statement's last error, already seen
}

sqlite_database::sqlite_database(const std::string& path, store_use use) {
    const bool work = use == store_use::work;
    sqlite3* opened = nullptr;
    const int status = sqlite3_open_v2(
        path.c_str(), &opened,
        (work ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
            SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    db_.reset(opened);
    if (status != SQLITE_OK)
        fail(("cannot open " + path).c_str());
    sqlite3_busy_timeout(db_.get(), 5000);
    // The journal's mode is kept in the file: a reader follows the one its writer set.
    if (work)
        execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=FULL");
    execute("PRAGMA foreign_keys=ON");
}

sqlite_database::~sqlite_database() {
    statements_.clear();
}

void sqlite_database::fail(const char* what) const {
    throw database_error(std::string(what) + ": " +
                         (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
}

void sqlite_database::execute(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sql);
}

const sqlite_database::prepared_statement& sqlite_database::prepared(std::string_view sql) {
    const auto found = statements_.find(sql);
    if (found != statements_.end())
        return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        fail("cannot prepare a statement");
    prepared_statement kept{unique_statement(statement), {}};
    // "$n" is a named parameter to SQLite, numbered by where it first appears.
    for (int n = 1; n <= sqlite3_bind_parameter_count(statement); ++n) {
        std::string name = "$";
        name += std::to_string(n);
        kept.positions.push_back(sqlite3_bind_parameter_index(statement, name.c_str()));
    }
    return statements_.emplace(std::string(sql), std::move(kept)).first->second;
}

std::vector<sql_row> sqlite_database::query(std::string_view sql,
                                            const std::vector<sql_value>& parameters) {
    const std::lock_guard guard(lock_);
    const prepared_statement& kept = prepared(sql);
    sqlite3_stmt* statement = kept.statement.get();
    // Leaves the statement ready for its next use, whatever happens here.
    struct resetter {
        sqlite3_stmt* statement;
        ~resetter() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset_after{statement};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int index = i < kept.positions.size() ? kept.positions[i] : 0;
        if (index == 0)
            throw database_error("the statement has no parameter $" + std::to_string(i + 1));
        int status = SQLITE_OK;
        // The text is bound where it lies: `parameters` outlives the statement's run, and the
        // bindings are cleared before this returns.
        if (const auto* text = std::get_if<std::string>(&parameters[i]))
            status = sqlite3_bind_text64(statement, index, text->data(), text->size(),
                                         SQLITE_STATIC, SQLITE_UTF8);
        else if (const auto* number = std::get_if<std::int64_t>(&parameters[i]))
            status = sqlite3_bind_int64(statement, index, *number);
        else
            status = sqlite3_bind_null(statement, index);
        if (status != SQLITE_OK)
            fail("cannot bind a parameter");
    }
    std::vector<sql_row> rows;
    while (true) {
        const int status = sqlite3_step(statement);
        if (status == SQLITE_DONE)
            break;
        if (status != SQLITE_ROW)
            fail("statement failed");
        sql_row& row = rows.emplace_back();
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_NULL: row.columns.emplace_back(nullptr); break;
            case SQLITE_INTEGER: row.columns.emplace_back(sqlite3_column_int64(statement, c)); break;
            default: {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                const int bytes = sqlite3_column_bytes(statement, c);
                row.columns.emplace_back(std::string(text ? text : "", text ? bytes : 0));
            }
            }
        }
    }
    return rows;
}

void sqlite_database::transact(const std::function<void()>& work) {
    const std::lock_guard guard(lock_);
    execute("BEGIN IMMEDIATE");
    try {
        work();
    } catch (...) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr); // the first error counts
        throw;
    }
    if (sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const database_error error(std::string("commit failed: ") + sqlite3_errmsg(db_.get()));
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw error;
    }
}

const std::vector<schema_step>& sqlite_database::schema() const { return sqlite_schema; }

} // namespace tarquel::site
