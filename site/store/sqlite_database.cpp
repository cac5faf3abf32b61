#include "site/store/sqlite_database.h"
#include "site/store/schema_steps.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <sqlite3.h>

namespace tarquel::site {

namespace {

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
        // The journal of a statement within a transaction (to undo it alone) in memory, not in
        // a file of its own: a batch of reports journals the pages each of its statements
        // changes again, 16 KB each, and as a file that is a write call per page.
        execute("PRAGMA temp_store = MEMORY");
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

const std::vector<schema_step>& sqlite_database::schema() const {
    return schema_steps(sql_engine::sqlite);
}

text_index sqlite_database::incident_index() const {
    return {"INSERT INTO incident_search (rowid, body) VALUES ($1, $2)",
            sqlite_index_every_document};
}

std::string sqlite_database::search_document(std::string_view text) const {
    return trigrams_.document(text);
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
    // all the pieces probed (the index knows which incidents hold a piece, not where), checked
    // the same way.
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
    // Every piece probed, each a phrase, joined by AND.
    std::string probed;
    for (const std::size_t i : at) {
        if (uncommon_pieces == chosen_pieces)
            break;
        const std::string quoted = phrase(pieces[i]);
        probed += (probed.empty() ? "" : " AND ") + quoted;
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
        chosen = probed;
    return {"SELECT rowid AS number FROM incident_search WHERE incident_search MATCH $1 AND "
            "search_holds((SELECT b.body FROM incident_search_bodies b WHERE "
            "b.number = incident_search.rowid), $2)",
            {chosen, text}};
}

} // namespace tarquel::site
