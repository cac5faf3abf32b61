#include "site/store/sqlite_database.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <sqlite3.h>

namespace tarquel::site {

namespace {

// The searched text of every incident, into the full-text index.
constexpr const char* index_every_incident =
    R"(INSERT INTO incident_search (rowid, body) SELECT number,
            (SELECT signature FROM signatures WHERE id = i.signature_id) || char(10) ||
            i.user_email || char(10) || i.user_full_name || char(10) ||
            i.user_login || char(10) ||
            i.description || char(10) || i.user_notes || char(10) ||
            i.context || char(10) || i.report
            FROM incidents i)";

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
    {2, {R"(CREATE TABLE rate_counts (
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
    {5,
     {// The text searched, indexed by its trigrams (any piece of three characters or more is
      // found, in any case) and not kept a second time: the index holds only where each
      // trigram is. A deleted incident's text is given back to the index to be taken out.
      "CREATE VIRTUAL TABLE incident_search USING fts5(body, content='', tokenize='trigram')",
      R"(CREATE TRIGGER incidents_searched AFTER INSERT ON incidents BEGIN
            INSERT INTO incident_search (rowid, body) VALUES (new.number,
                (SELECT signature FROM signatures WHERE id = new.signature_id) || char(10) ||
                new.user_email || char(10) || new.user_full_name || char(10) ||
                new.user_login || char(10) ||
                new.description || char(10) || new.user_notes || char(10) ||
                new.context || char(10) ||
                new.report);
         END)",
      R"(CREATE TRIGGER incidents_unsearched AFTER DELETE ON incidents BEGIN
            INSERT INTO incident_search (incident_search, rowid, body)
            VALUES ('delete', old.number,
                (SELECT signature FROM signatures WHERE id = old.signature_id) || char(10) ||
                old.user_email || char(10) || old.user_full_name || char(10) ||
                old.user_login || char(10) ||
                old.description || char(10) || old.user_notes || char(10) ||
                old.context || char(10) ||
                old.report);
         END)",
      index_every_incident,
      "CREATE INDEX incidents_by_signature_time ON incidents(signature_id, received_at)",
      // A family: the signatures of one error over the project's versions. It remembers the
      // highest version marked fixed, and the first higher version an incident came from since.
      R"(CREATE TABLE families (
            id INTEGER PRIMARY KEY,
            project TEXT NOT NULL, module TEXT NOT NULL, routine TEXT NOT NULL,
            line INTEGER NOT NULL, error_number INTEGER NOT NULL,
            fixed_in TEXT NOT NULL DEFAULT '', regressed_in TEXT NOT NULL DEFAULT '',
            regressed_at TEXT NOT NULL DEFAULT '', regressed_incident INTEGER NOT NULL DEFAULT 0,
            UNIQUE (project, module, routine, line, error_number)))",
      "CREATE INDEX signatures_by_family ON signatures(project, module, routine, line, "
      "error_number)",
      // The read-only API's tokens, each of one user, kept only as its hash.
      R"(CREATE TABLE api_tokens (
            id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),
            token_hash TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL,
            last_used_at TEXT NOT NULL DEFAULT '', revoked_at TEXT NOT NULL DEFAULT ''))"}},
    {6,
     {// A signature's article pages, one per language; the one in its default language answers
      // a request in a language staff wrote none in. The article written before languages were
      // kept becomes the English one, the default.
      R"(CREATE TABLE articles (
            id INTEGER PRIMARY KEY,
            signature_id INTEGER NOT NULL REFERENCES signatures(id),
            language TEXT NOT NULL, page TEXT NOT NULL,
            UNIQUE (signature_id, language)))",
      "ALTER TABLE signatures ADD COLUMN default_language TEXT NOT NULL DEFAULT 'en'",
      "INSERT INTO articles (signature_id, language, page) SELECT id, 'en', article "
      "FROM signatures WHERE article <> '' ORDER BY id",
      "ALTER TABLE signatures DROP COLUMN article"}},
    {7,
     {// Accounts are administrators or not, and may be disabled. The accounts made before
      // roles existed could all do everything: each stays an administrator, so that no site is
      // left without one.
      "ALTER TABLE users ADD COLUMN administrator INTEGER NOT NULL DEFAULT 0",
      "ALTER TABLE users ADD COLUMN disabled_at TEXT NOT NULL DEFAULT ''",
      "UPDATE users SET administrator = 1"}},
    {8,
     {// Staff's work on a signature: the user it is assigned to, the bug filed for it, their
      // internal comments (never part of the exchange's reply), and the history of each change.
      "ALTER TABLE signatures ADD COLUMN assigned_to INTEGER REFERENCES users(id)",
      "ALTER TABLE signatures ADD COLUMN bug_url TEXT NOT NULL DEFAULT ''",
      R"(CREATE TABLE signature_comments (
            id INTEGER PRIMARY KEY,
            signature_id INTEGER NOT NULL REFERENCES signatures(id),
            author TEXT NOT NULL, written_at TEXT NOT NULL, body TEXT NOT NULL))",
      "CREATE INDEX signature_comments_by_signature ON signature_comments(signature_id, id)",
      R"(CREATE TABLE signature_history (
            id INTEGER PRIMARY KEY,
            signature_id INTEGER NOT NULL REFERENCES signatures(id),
            changed_at TEXT NOT NULL, changed_by TEXT NOT NULL, change TEXT NOT NULL,
            detail TEXT NOT NULL))",
      "CREATE INDEX signature_history_by_signature ON signature_history(signature_id, id)",
      // Where a user of the console is mailed, and whether about regressions.
      "ALTER TABLE users ADD COLUMN email TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE users ADD COLUMN regression_mail INTEGER NOT NULL DEFAULT 0"}},
    {9,
     {// The store puts new incidents into the index itself, after every other write of their
      // transaction (text_index::index): the index writes out what it holds as a segment of
      // its own at each statement savepoint that follows its first insert, and the incident's
      // insert, its counts and the trigger each take one, so that a batch went in as a segment
      // per report, each to be merged again. Now a batch is one segment, written at its commit.
      "DROP TRIGGER incidents_searched",
      // The index merges its segments once 16 of a level are there rather than 4: a quarter
      // of the merging that every commit pays for, with lookups that read a few more segments.
      "INSERT INTO incident_search (incident_search, rank) VALUES ('automerge', 16)"}},
    {10,
     {// Counts the console reads instead of the incidents they count, so that a page costs the
      // same at a million incidents as at ten thousand: per signature and UTC day, the
      // incidents, those by Windows name, version and build, and those of each user (told by
      // the address, else the login, in any case). Triggers keep them in step with every
      // insert, change and delete of an incident; a count that reaches 0 goes. (The shard is
      // PostgreSQL's, where posts commit side by side; here it is always 0.)
      R"(CREATE TABLE incident_days (
            signature_id INTEGER NOT NULL, day TEXT NOT NULL, shard INTEGER NOT NULL,
            count INTEGER NOT NULL, PRIMARY KEY (signature_id, day, shard)) WITHOUT ROWID)",
      // The counts beside the days, so that a day's total is read from this index alone.
      "CREATE INDEX incident_days_by_day ON incident_days(day, count)",
      R"(CREATE TABLE incident_platforms (
            signature_id INTEGER NOT NULL, day TEXT NOT NULL, os_name TEXT NOT NULL,
            os_version TEXT NOT NULL, os_build TEXT NOT NULL, shard INTEGER NOT NULL,
            count INTEGER NOT NULL,
            PRIMARY KEY (signature_id, day, os_name, os_version, os_build, shard)) WITHOUT ROWID)",
      R"(CREATE TABLE incident_users (
            signature_id INTEGER NOT NULL, day TEXT NOT NULL, user_key TEXT NOT NULL,
            shard INTEGER NOT NULL, count INTEGER NOT NULL,
            PRIMARY KEY (signature_id, day, user_key, shard)) WITHOUT ROWID)",
      "CREATE INDEX incident_users_by_user ON incident_users(signature_id, user_key, day)",
      // Each user's last day with an incident of the signature: the users of a window are
      // those whose last day is in it.
      R"(CREATE TABLE signature_users (
            signature_id INTEGER NOT NULL, user_key TEXT NOT NULL, last_day TEXT NOT NULL,
            PRIMARY KEY (signature_id, user_key)) WITHOUT ROWID)",
      "CREATE INDEX signature_users_by_day ON signature_users(signature_id, last_day)",
      // One incident counted (`change` 1) or taken out (-1), in one place for every trigger.
      R"(CREATE VIEW incident_counting (signature_id, day, os_name, os_version, os_build,
            user_key, change) AS SELECT 0, '', '', '', '', '', 0 WHERE 0)",
      R"(CREATE TRIGGER incident_counted INSTEAD OF INSERT ON incident_counting
         WHEN new.change > 0 BEGIN
            INSERT INTO incident_days VALUES (new.signature_id, new.day, 0, 1)
                ON CONFLICT DO UPDATE SET count = count + 1;
            INSERT INTO incident_platforms VALUES (new.signature_id, new.day, new.os_name,
                new.os_version, new.os_build, 0, 1) ON CONFLICT DO UPDATE SET count = count + 1;
            INSERT INTO incident_users SELECT new.signature_id, new.day, new.user_key, 0, 1
                WHERE new.user_key IS NOT NULL ON CONFLICT DO UPDATE SET count = count + 1;
            INSERT INTO signature_users SELECT new.signature_id, new.user_key, new.day
                WHERE new.user_key IS NOT NULL
                ON CONFLICT DO UPDATE SET last_day = max(last_day, excluded.last_day);
         END)",
      R"(CREATE TRIGGER incident_uncounted INSTEAD OF INSERT ON incident_counting
         WHEN new.change < 0 BEGIN
            UPDATE incident_days SET count = count - 1 WHERE signature_id = new.signature_id
                AND day = new.day;
            DELETE FROM incident_days WHERE signature_id = new.signature_id AND
                day = new.day AND count = 0;
            UPDATE incident_platforms SET count = count - 1 WHERE
                signature_id = new.signature_id AND day = new.day AND os_name = new.os_name AND
                os_version = new.os_version AND os_build = new.os_build;
            DELETE FROM incident_platforms WHERE signature_id = new.signature_id AND
                day = new.day AND os_name = new.os_name AND os_version = new.os_version AND
                os_build = new.os_build AND count = 0;
            UPDATE incident_users SET count = count - 1 WHERE signature_id = new.signature_id
                AND day = new.day AND user_key = new.user_key;
            DELETE FROM incident_users WHERE signature_id = new.signature_id AND
                day = new.day AND user_key = new.user_key AND count = 0;
            UPDATE signature_users SET last_day = COALESCE((SELECT MAX(u.day) FROM
                incident_users u WHERE u.signature_id = new.signature_id AND
                u.user_key = new.user_key), '') WHERE signature_id = new.signature_id AND
                user_key = new.user_key AND last_day = new.day;
            DELETE FROM signature_users WHERE signature_id = new.signature_id AND
                user_key = new.user_key AND last_day = '';
         END)",
      R"(CREATE TRIGGER incidents_counted AFTER INSERT ON incidents BEGIN
            INSERT INTO incident_counting VALUES (new.signature_id,
                substr(new.received_at, 1, 10), new.os_name, new.os_version, new.os_build,
                CASE WHEN new.user_email <> '' THEN 'e:' || lower(new.user_email)
                     WHEN new.user_login <> '' THEN 'l:' || lower(new.user_login) END, 1);
         END)",
      R"(CREATE TRIGGER incidents_uncounted AFTER DELETE ON incidents BEGIN
            INSERT INTO incident_counting VALUES (old.signature_id,
                substr(old.received_at, 1, 10), old.os_name, old.os_version, old.os_build,
                CASE WHEN old.user_email <> '' THEN 'e:' || lower(old.user_email)
                     WHEN old.user_login <> '' THEN 'l:' || lower(old.user_login) END, -1);
         END)",
      R"(CREATE TRIGGER incidents_recounted AFTER UPDATE OF signature_id, received_at, os_name,
            os_version, os_build, user_email, user_login ON incidents BEGIN
            INSERT INTO incident_counting VALUES (old.signature_id,
                substr(old.received_at, 1, 10), old.os_name, old.os_version, old.os_build,
                CASE WHEN old.user_email <> '' THEN 'e:' || lower(old.user_email)
                     WHEN old.user_login <> '' THEN 'l:' || lower(old.user_login) END, -1);
            INSERT INTO incident_counting VALUES (new.signature_id,
                substr(new.received_at, 1, 10), new.os_name, new.os_version, new.os_build,
                CASE WHEN new.user_email <> '' THEN 'e:' || lower(new.user_email)
                     WHEN new.user_login <> '' THEN 'l:' || lower(new.user_login) END, 1);
         END)",
      // The text the search index holds of each incident, as its triggers give it.
      R"(CREATE VIEW incident_search_bodies (number, body) AS SELECT number,
            (SELECT signature FROM signatures WHERE id = i.signature_id) || char(10) ||
            i.user_email || char(10) || i.user_full_name || char(10) ||
            i.user_login || char(10) ||
            i.description || char(10) || i.user_notes || char(10) ||
            i.context || char(10) || i.report
            FROM incidents i)",
      R"(INSERT INTO incident_counting SELECT signature_id, substr(received_at, 1, 10),
            os_name, os_version, os_build,
            CASE WHEN user_email <> '' THEN 'e:' || lower(user_email)
                 WHEN user_login <> '' THEN 'l:' || lower(user_login) END, 1 FROM incidents)"}},
    {11,
     {// Per signature and UTC hour ("YYYY-MM-DDTHH") beside the day counts: a window that starts
      // within a day counts its whole days, the whole hours before them, and only the incidents
      // of its first, partial hour one by one, whatever the time of day it is asked. Triggers
      // keep them in step with every insert, change and delete of an incident; a count that
      // reaches 0 goes.
      R"(CREATE TABLE incident_hours (
            signature_id INTEGER NOT NULL, hour TEXT NOT NULL, count INTEGER NOT NULL,
            PRIMARY KEY (signature_id, hour)) WITHOUT ROWID)",
      // The counts beside the hours, so that a window's partial day is read in one range of it.
      "CREATE INDEX incident_hours_by_hour ON incident_hours(hour, count)",
      R"(CREATE TRIGGER incidents_hour_counted AFTER INSERT ON incidents BEGIN
            INSERT INTO incident_hours VALUES (new.signature_id, substr(new.received_at, 1, 13),
                1) ON CONFLICT DO UPDATE SET count = count + 1;
         END)",
      R"(CREATE TRIGGER incidents_hour_uncounted AFTER DELETE ON incidents BEGIN
            UPDATE incident_hours SET count = count - 1 WHERE signature_id = old.signature_id
                AND hour = substr(old.received_at, 1, 13);
            DELETE FROM incident_hours WHERE signature_id = old.signature_id AND
                hour = substr(old.received_at, 1, 13) AND count = 0;
         END)",
      R"(CREATE TRIGGER incidents_hour_recounted AFTER UPDATE OF signature_id, received_at
            ON incidents BEGIN
            UPDATE incident_hours SET count = count - 1 WHERE signature_id = old.signature_id
                AND hour = substr(old.received_at, 1, 13);
            DELETE FROM incident_hours WHERE signature_id = old.signature_id AND
                hour = substr(old.received_at, 1, 13) AND count = 0;
            INSERT INTO incident_hours VALUES (new.signature_id, substr(new.received_at, 1, 13),
                1) ON CONFLICT DO UPDATE SET count = count + 1;
         END)",
      R"(INSERT INTO incident_hours SELECT signature_id, substr(received_at, 1, 13), COUNT(*)
            FROM incidents GROUP BY 1, 2)"}},
};

// How long a connection waits for a lock another holds before its statement fails.
constexpr std::chrono::milliseconds busy_wait{5000};

// The transaction that this thread runs, on which engine: its statements go to the writer.
thread_local const sqlite_database* writing = nullptr;

} // namespace

class sqlite_database::connection {
  public:
    connection(const std::string& path, store_use use, const sqlite_trigrams& trigrams) {
        // The system's library may be older than the one the site was built with.
        if (sqlite3_libversion_number() < 3035000)
            throw std::runtime_error(
                std::string("SQLite 3.35 or later is needed; this system has ") +
                sqlite3_libversion());
        sqlite3* opened = nullptr;
        const int status =
            sqlite3_open_v2(path.c_str(), &opened,
                            (use == store_use::work ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                    : SQLITE_OPEN_READONLY) |
                                SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                            nullptr);
        db_.reset(opened);
        if (status != SQLITE_OK)
            fail(("cannot open " + path).c_str());
        wait_for_locks(busy_wait);
        // 8 MB of pages rather than SQLite's 2: the indexes a page of the console reads stay in
        // memory beside a store of a million incidents.
        execute("PRAGMA cache_size = -8192");
        trigrams.serve(db_.get());
    }
    ~connection() { statements_.clear(); }

    void wait_for_locks(std::chrono::milliseconds wait) {
        sqlite3_busy_timeout(db_.get(), static_cast<int>(wait.count()));
    }

    void execute(const char* sql) {
        if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    // For a statement that failed already: its error is the one that counts.
    void execute_after_failure(const char* sql) noexcept {
        sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
    }

    bool only_reads(std::string_view sql) {
        return sqlite3_stmt_readonly(prepared(sql).statement.get());
    }

    std::vector<sql_row> run(std::string_view sql, const std::vector<sql_value>& parameters) {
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
            // The text is bound where it lies: `parameters` outlives the statement's run, and
            // the bindings are cleared before this returns.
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
                case SQLITE_NULL:
                    row.columns.emplace_back(nullptr);
                    break;
                case SQLITE_INTEGER:
                    row.columns.emplace_back(sqlite3_column_int64(statement, c));
                    break;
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

    // Raises database_unavailable when the engine's error is a lock that was not had in time.
    [[noreturn]] void fail(const char* what) const {
        const std::string message =
            std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_.get()) : "out of memory");
        if (db_ && (sqlite3_extended_errcode(db_.get()) & 0xFF) == SQLITE_BUSY)
            throw database_unavailable(message);
        throw database_error(message);
    }

  private:
    struct connection_closer {
        void operator()(sqlite3* db) const noexcept {
            [[maybe_unused]] const int closed = sqlite3_close(db);
            assert(closed == SQLITE_OK); // every statement is finalized before the connection
        }
    };
    struct statement_finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept {
            sqlite3_finalize(statement); // its result repeats the statement's last error
        }
    };
    using unique_statement = std::unique_ptr<sqlite3_stmt, statement_finalizer>;
    struct prepared_statement {
        unique_statement statement;
        std::vector<int> positions; // of $1, $2, ...; 0 for a number the text does not use
    };

    const prepared_statement& prepared(std::string_view sql) {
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

    std::unique_ptr<sqlite3, connection_closer> db_;
    std::map<std::string, prepared_statement, std::less<>> statements_;
};

sqlite_database::sqlite_database(const std::string& path, store_use use)
    : path_(path), use_(use), writer_(std::make_unique<connection>(path, use, trigrams_)) {
    // The journal's mode is kept in the file: a reader follows the one its writer set.
    if (use == store_use::work) {
        // A new file's pages (the size is kept once it holds a table): a report and its index
        // entries go into the write-ahead log as a few large frames rather than many small ones.
        writer_->execute("PRAGMA page_size=16384");
        writer_->execute("PRAGMA journal_mode=WAL");
    }
    writer_->execute("PRAGMA synchronous=FULL");
    writer_->execute("PRAGMA foreign_keys=ON");
}

sqlite_database::~sqlite_database() = default;

std::vector<sql_row> sqlite_database::write(std::string_view sql,
                                            const std::vector<sql_value>& parameters) {
    const std::lock_guard guard(lock_);
    return writer_->run(sql, parameters);
}

std::vector<sql_row> sqlite_database::query(std::string_view sql,
                                            const std::vector<sql_value>& parameters) {
    // A database in memory is one per connection: everything of it goes through the writer.
    if (writing == this || path_ == ":memory:")
        return write(sql, parameters);
    std::unique_ptr<connection> reader;
    {
        const std::lock_guard guard(readers_lock_);
        if (!idle_readers_.empty()) {
            reader = std::move(idle_readers_.back());
            idle_readers_.pop_back();
        }
    }
    if (!reader)
        reader = std::make_unique<connection>(path_, use_, trigrams_);
    // Given back whatever happens: a failed statement leaves the connection fit for the next.
    struct give_back {
        sqlite_database& db;
        std::unique_ptr<connection>& reader;
        ~give_back() {
            const std::lock_guard guard(db.readers_lock_);
            db.idle_readers_.push_back(std::move(reader));
        }
    } returned{*this, reader};
    if (!reader->only_reads(sql))
        return write(sql, parameters);
    return reader->run(sql, parameters);
}

void sqlite_database::transact(const std::function<void()>& work,
                               std::chrono::steady_clock::time_point waiting_since) {
    const std::lock_guard guard(lock_);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        waiting_since + busy_wait - std::chrono::steady_clock::now());
    writer_->wait_for_locks(std::max(left, std::chrono::milliseconds(0)));
    struct restore_wait {
        connection& writer;
        ~restore_wait() { writer.wait_for_locks(busy_wait); }
    } restored{*writer_};
    writer_->execute("BEGIN IMMEDIATE");
    struct on_thread {
        explicit on_thread(const sqlite_database* db) { writing = db; }
        ~on_thread() { writing = nullptr; }
    } inside(this);
    try {
        work();
    } catch (...) {
        writer_->execute_after_failure("ROLLBACK");
        throw;
    }
    try {
        writer_->execute("COMMIT");
    } catch (const database_error&) {
        writer_->execute_after_failure("ROLLBACK");
        throw;
    }
}

const std::vector<schema_step>& sqlite_database::schema() const { return sqlite_schema; }

text_index sqlite_database::incident_index() const {
    return {"INSERT INTO incident_search (rowid, body) VALUES ($1, $2 || char(10) || $3 || "
            "char(10) || $4 || char(10) || $5 || char(10) || $6 || char(10) || $7 || "
            "char(10) || $8 || char(10) || $9)",
            index_every_incident};
}

bool sqlite_database::tidy_search_index() {
    // A look-up reads every segment of the index, and a commit merges them only once 16 of a
    // level are there (schema step 9). Here they are merged further, as FTS5 merges by default
    // (a level of 4 or more segments into one), `pages` of the index written at most, so that
    // posts wait for the writer a short while only. The index writes at least two rows when it
    // did some work.
    constexpr int pages = 100;
    bool merged = false;
    transact([&] {
        const std::int64_t before = write("SELECT total_changes()", {}).at(0).integer(0);
        write("INSERT INTO incident_search (incident_search, rank) VALUES ('merge', $1)",
              {std::int64_t{pages}});
        merged = write("SELECT total_changes()", {}).at(0).integer(0) - before >= 2;
    });
    return merged;
}

text_search sqlite_database::incident_search(const std::string& text) {
    // The index reads a phrase at the length of its pieces' lists, and a common piece ("@ex" of
    // every address of a domain) lists most incidents. So the incidents are found by a few
    // pieces of `text` that are uncommon (in at most a tenth of the newest `sampled`
    // incidents; probed from every third piece, which together cover the text, until
    // chosen_pieces are found or probed_pieces were probed), and each incident found is checked
    // for the whole text by the tokenizer itself; a text whose pieces are all common is found by
    // its phrase.
    constexpr std::int64_t sampled = 2000;
    constexpr std::size_t probed_pieces = 12, chosen_pieces = 3;
    const auto phrase = [](std::string_view piece) {
        std::string quoted = "\"";
        for (const char c : piece)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    };
    const sql_row sample = query("SELECT COALESCE(MAX(number), 0) - $1, COUNT(*) FROM "
                                 "incidents WHERE number > (SELECT COALESCE(MAX(number), 0) - $1 "
                                 "FROM incidents)",
                                 {sampled})
                               .at(0);
    const std::int64_t uncommon = sample.integer(1) / 10;
    const std::vector<std::string> pieces = trigrams_.pieces(text);
    std::string chosen; // the uncommon pieces, each a phrase, joined by AND
    std::size_t uncommon_pieces = 0;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < pieces.size() && at.size() < probed_pieces; i += 3)
        at.push_back(i);
    if (!pieces.empty() && at.back() != pieces.size() - 1)
        at.push_back(pieces.size() - 1); // and the last: a short text is covered whole
    for (const std::size_t i : at) {
        if (uncommon_pieces == chosen_pieces)
            break;
        const std::string quoted = phrase(pieces[i]);
        const std::int64_t found =
            query("SELECT COUNT(*) FROM (SELECT rowid FROM incident_search WHERE incident_search "
                  "MATCH $1 AND rowid > $2 ORDER BY rowid DESC LIMIT $3) found",
                  {quoted, sample.integer(0), uncommon + 1})
                .at(0)
                .integer(0);
        if (found <= uncommon) {
            chosen += (chosen.empty() ? "" : " AND ") + quoted;
            ++uncommon_pieces;
        }
    }
    if (chosen.empty())
        return {"SELECT rowid AS number FROM incident_search WHERE incident_search MATCH $1",
                {phrase(text)}};
    return {"SELECT rowid AS number FROM incident_search WHERE incident_search MATCH $1 AND "
            "search_holds((SELECT b.body FROM incident_search_bodies b WHERE "
            "b.number = incident_search.rowid), $2)",
            {chosen, text}};
}

} // namespace tarquel::site
