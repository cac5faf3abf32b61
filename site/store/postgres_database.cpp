#include "site/store/postgres_database.h"
#include "site/store/schema_steps.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <poll.h>

namespace tarquel::site {

namespace {

// The tables whose numbers come from a sequence of their own (the incidents' is named), and
// the column numbered.
const std::pair<const char*, const char*> numbered[] = {
    {"signatures", "id"}, {"notifications", "id"},      {"outbox", "id"},
    {"users", "id"},      {"families", "id"},           {"api_tokens", "id"},
    {"articles", "id"},   {"signature_comments", "id"}, {"signature_history", "id"}};

// Any number: only one schema is migrated per database at a time.
constexpr const char* schema_lock_key = "7305113829";
// Another, for the changes of administrators.
constexpr const char* accounts_lock_key = "7305113830";

struct result_clearer {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using unique_result = std::unique_ptr<PGresult, result_clearer>;

struct connection_closer {
    void operator()(PGconn* conn) const noexcept { PQfinish(conn); }
};

// The connection went away under a statement; the server has rolled back what it had not
// committed. `sent`: the statement had left for the server (it may have been carried out).
class connection_lost : public database_error {
  public:
    connection_lost(const std::string& message, bool sent) : database_error(message), sent(sent) {}
    bool sent;
};

using steady = std::chrono::steady_clock;

// Waits until `socket` is ready for `events`; false when `deadline` passed first. An error of
// the socket counts as ready: libpq's next call meets it and says what it was.
bool ready(int socket, short events, steady::time_point deadline) {
    if (socket < 0)
        return true;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{socket, events, 0};
        const int status = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (status > 0 || (status < 0 && errno != EINTR))
            return true;
    }
}

// Whether a statement only reads, so that running it again after a lost connection changes
// nothing (the store's SELECTs read, or set a sequence to a value of their own).
bool only_reads(std::string_view sql) { return sql.starts_with("SELECT"); }

std::string first_line(const char* message) {
    std::string text = message ? message : "";
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

// PostgreSQL's text holds no NUL character; each is kept as U+FFFD, as a character that could
// not be read.
std::string storable(const std::string& text) {
    if (text.find('\0') == std::string::npos)
        return text;
    std::string out;
    for (const char c : text)
        c == '\0' ? out += "\xEF\xBF\xBD" : out += c;
    return out;
}

// A statement with its parameters as text (`given` false: NULL), as it is sent.
struct held_write {
    std::string sql;
    std::vector<std::string> texts;
    std::vector<bool> given;

    std::vector<const char*> values() const {
        std::vector<const char*> pointers(texts.size(), nullptr);
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (given[i])
                pointers[i] = texts[i].c_str();
        return pointers;
    }
};

// Whether a statement of a transaction can be held: it writes and returns no rows.
bool holdable(std::string_view sql) {
    return (sql.starts_with("INSERT") || sql.starts_with("UPDATE") || sql.starts_with("DELETE")) &&
           sql.find("RETURNING") == std::string_view::npos;
}

bool is_integer_type(Oid type) {
    return type == 20 /* int8 */ || type == 21 /* int2 */ || type == 23 /* int4 */ ||
           type == 26 /* oid */;
}

} // namespace

class postgres_database::connection {
  public:
    connection(PGconn* opened, std::chrono::milliseconds answer_limit)
        : conn_(opened), answer_limit_(answer_limit) {}

    std::vector<sql_row> run(std::string_view sql, const std::vector<sql_value>& parameters) {
        if (!alive())
            throw connection_lost("the database connection was closed", false);
        held_write statement{std::string(sql), std::vector<std::string>(parameters.size()),
                             std::vector<bool>(parameters.size(), true)};
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            if (const auto* text = std::get_if<std::string>(&parameters[i]))
                statement.texts[i] = storable(*text);
            else if (const auto* number = std::get_if<std::int64_t>(&parameters[i]))
                statement.texts[i] = std::to_string(*number);
            else
                statement.given[i] = false;
        }
        if (in_work_ && holdable(sql)) {
            held_.push_back(std::move(statement));
            return {};
        }
        const unique_result result = begin_pending_ || !held_.empty()
                                         ? pipelined(&statement)
                                         : run_prepared(sql, statement.values());
        std::vector<sql_row> rows;
        const int count = PQntuples(result.get()), columns = PQnfields(result.get());
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            sql_row& row = rows.emplace_back();
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c)) {
                    row.columns.emplace_back(nullptr);
                    continue;
                }
                const char* text = PQgetvalue(result.get(), r, c);
                const int length = PQgetlength(result.get(), r, c);
                if (is_integer_type(PQftype(result.get(), c))) {
                    std::int64_t number = 0;
                    std::from_chars(text, text + length, number);
                    row.columns.emplace_back(number);
                } else {
                    row.columns.emplace_back(std::string(text, static_cast<std::size_t>(length)));
                }
            }
        }
        return rows;
    }

    // A statement without parameters or rows, not kept prepared (SET, COMMIT, ROLLBACK).
    void execute(const char* sql) { round_trip(PQsendQuery(conn_.get(), sql), sql, true); }

    // A transaction's round trips are as few as its work allows: its BEGIN goes with its first
    // statement, and a write whose answer the work does not need (it returns no rows, and its
    // failure fails the whole transaction, reported by whichever statement comes next) is held
    // and goes with the next statement or the COMMIT.
    void begin() {
        begin_pending_ = true;
        in_work_ = true;
    }
    void work_done() { in_work_ = false; }
    // Commits what the work did; nothing when it ran no statement.
    void commit() {
        in_work_ = false;
        if (held_.empty()) {
            if (!begin_pending_)
                execute("COMMIT");
            begin_pending_ = false;
            return;
        }
        try {
            pipelined(nullptr);
        } catch (const connection_lost&) {
            throw;
        } catch (const database_unavailable&) {
            throw;
        } catch (const database_error&) {
            // A held write failed and the COMMIT was skipped: the transaction is left open.
            if (healthy() && in_transaction())
                execute("ROLLBACK");
            throw;
        }
    }
    void rollback() {
        held_.clear();
        in_work_ = begin_pending_ = false;
        if (healthy() && in_transaction())
            execute("ROLLBACK");
    }

    bool healthy() const { return !given_up_ && PQstatus(conn_.get()) == CONNECTION_OK; }
    bool in_transaction() const { return PQtransactionStatus(conn_.get()) != PQTRANS_IDLE; }
    // Fit for the next caller: reachable, and no transaction left open in it.
    bool reusable() const { return healthy() && PQtransactionStatus(conn_.get()) == PQTRANS_IDLE; }

  private:
    // Whether the connection still stands, without a round trip: what an idle connection has to
    // read is a notice, or the server's reason for closing it and the end (read in turn).
    bool alive() {
        for (int reads = 0; healthy() && reads < 4; ++reads) {
            pollfd waiting{PQsocket(conn_.get()), POLLIN, 0};
            if (::poll(&waiting, 1, 0) <= 0)
                break;
            if (!PQconsumeInput(conn_.get()))
                return false;
        }
        return healthy();
    }

    // The name the statement is (or is to be) prepared under on this connection.
    std::string name_of(std::string_view sql) const {
        const auto found = statements_.find(sql);
        if (found != statements_.end())
            return found->second;
        std::string name = "s";
        name += std::to_string(statements_.size());
        return name;
    }

    int send_prepare(const std::string& name, std::string_view sql, int parameters) {
        return PQsendPrepare(conn_.get(), name.c_str(), std::string(sql).c_str(), parameters,
                             nullptr);
    }
    int send_prepared(const std::string& name, const std::vector<const char*>& values) {
        return PQsendQueryPrepared(conn_.get(), name.c_str(), static_cast<int>(values.size()),
                                   values.data(), nullptr, nullptr, 0);
    }

    unique_result run_prepared(std::string_view sql, const std::vector<const char*>& values) {
        const std::string name = name_of(sql);
        if (!statements_.contains(sql)) {
            // A statement prepared on a connection that goes is gone with it: its loss is no
            // reason not to try again.
            round_trip(send_prepare(name, sql, static_cast<int>(values.size())),
                       "cannot prepare a statement", false);
            statements_.emplace(std::string(sql), name);
        }
        return round_trip(send_prepared(name, values), "statement failed", true);
    }

    // BEGIN where it is still to go, the writes held, and then `last` (the COMMIT when null),
    // in one pipeline, each statement prepared first where it is new. The server answers each
    // in turn and skips what follows the first failure up to the pipeline's sync; that failure
    // is raised. Nothing of it is committed before the COMMIT, so a loss counts as not sent.
    unique_result pipelined(const held_write* last) {
        const char* what = last ? "statement failed" : "COMMIT";
        // Each statement has the server's limit of its own.
        const auto deadline = steady::now() + answer_limit_ * static_cast<int>(1 + held_.size());
        const std::vector<held_write> held = std::move(held_);
        held_.clear();
        std::vector<const char*> whats;         // each command's, for its failure
        std::vector<std::string> prepared_here; // each command's statement where it prepares one
        bool sent = PQenterPipelineMode(conn_.get());
        const auto sent_one = [&](int ok, const char* of, std::string preparing = {}) {
            sent = sent && ok;
            whats.push_back(of);
            prepared_here.push_back(std::move(preparing));
        };
        const auto send_statement = [&](const held_write& statement) {
            auto found = statements_.find(statement.sql);
            if (found == statements_.end()) {
                found = statements_.emplace(statement.sql, name_of(statement.sql)).first;
                sent_one(send_prepare(found->second, statement.sql,
                                      static_cast<int>(statement.texts.size())),
                         "cannot prepare a statement", statement.sql);
            }
            sent_one(send_prepared(found->second, statement.values()), "statement failed");
        };
        if (sent && begin_pending_)
            sent_one(
                PQsendQueryParams(conn_.get(), "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0),
                "BEGIN");
        begin_pending_ = false;
        for (const held_write& statement : held)
            if (sent)
                send_statement(statement);
        if (sent && last)
            send_statement(*last);
        else if (sent)
            sent_one(
                PQsendQueryParams(conn_.get(), "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0),
                "COMMIT");
        std::vector<unique_result> results(whats.size());
        if (sent && PQpipelineSync(conn_.get())) {
            flush(deadline, what);
            for (std::size_t command = 0; healthy();) {
                wait_while_busy(deadline, what);
                unique_result next(PQgetResult(conn_.get()));
                if (!next) { // the end of one command's results
                    if (++command > results.size())
                        break;
                    continue;
                }
                if (PQresultStatus(next.get()) == PGRES_PIPELINE_SYNC)
                    break;
                if (command < results.size() && (!results[command] || succeeded(results[command])))
                    results[command] = std::move(next);
            }
        } else {
            given_up_ = true; // left in the middle of its pipeline: the connection goes
        }
        if (healthy() && !PQexitPipelineMode(conn_.get()))
            given_up_ = true;
        for (std::size_t i = 0; i < results.size(); ++i)
            if (!prepared_here[i].empty() && !succeeded(results[i]))
                statements_.erase(prepared_here[i]);
        for (std::size_t i = 0; i < results.size(); ++i)
            if (!succeeded(results[i]))
                fail(results[i].get(), whats[i], false);
        if (!healthy())
            fail(nullptr, what, false);
        return std::move(results.back());
    }

    static bool succeeded(const unique_result& result) {
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }

    // Sends what libpq holds of the statements sent, within `deadline`.
    void flush(steady::time_point deadline, const char* what) {
        while (PQflush(conn_.get()) == 1) {
            if (!ready(PQsocket(conn_.get()), POLLIN | POLLOUT, deadline))
                give_up(what);
            // The server may answer before it has read all: reading keeps it from waiting on us.
            if (!PQconsumeInput(conn_.get()))
                break;
        }
    }

    // Reads until the next result is there, within `deadline`.
    void wait_while_busy(steady::time_point deadline, const char* what) {
        while (PQisBusy(conn_.get())) {
            if (!ready(PQsocket(conn_.get()), POLLIN, deadline))
                give_up(what);
            if (!PQconsumeInput(conn_.get()))
                break; // the connection failed: the next result says how
        }
    }

    // Waits for the answer to what was just sent (`sent_ok`: the send call's result) within
    // the connection's limit and returns its result; raises for a failure, connection_lost when
    // the connection went, database_unavailable when no answer came in time.
    unique_result round_trip(int sent_ok, const char* what, bool carried_out) {
        const auto deadline = steady::now() + answer_limit_;
        if (!sent_ok)
            fail(nullptr, what, false);
        flush(deadline, what);
        unique_result kept;
        while (true) {
            wait_while_busy(deadline, what);
            unique_result next(PQgetResult(conn_.get()));
            if (!next)
                break;
            if (!kept || succeeded(kept))
                kept = std::move(next); // the first failure is the one that counts
            if (!healthy())
                break;
        }
        if (!succeeded(kept))
            fail(kept.get(), what, carried_out);
        return kept;
    }

    [[noreturn]] void fail(const PGresult* result, const char* what, bool carried_out) const {
        const std::string message =
            std::string(what) + ": " +
            first_line(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_.get()));
        if (!healthy())
            throw connection_lost(message, carried_out);
        throw database_error(message);
    }

    // The answer is late past the server's own limit: the server has stopped answering. The
    // connection is left in the middle of its exchange and goes; no cancel request is sent, as
    // it would wait on the same server (and the server's limit has ended the statement already
    // if it was only slow).
    [[noreturn]] void give_up(const char* what) {
        given_up_ = true;
        throw database_unavailable(std::string(what) +
                                   ": the database server did not answer within " +
                                   std::to_string(answer_limit_.count()) + " ms");
    }

    std::unique_ptr<PGconn, connection_closer> conn_;
    const std::chrono::milliseconds answer_limit_;
    bool given_up_ = false;
    bool begin_pending_ = false; // the transaction's BEGIN is still to go
    bool in_work_ = false;       // in a transaction's work: writes may be held
    std::vector<held_write> held_;
    std::map<std::string, std::string, std::less<>> statements_;
};

namespace {

// The connection of the transaction that this thread runs, and whose pool it is.
struct transaction_on_thread {
    const postgres_database* pool = nullptr;
    postgres_database::connection* connection = nullptr;
};
thread_local transaction_on_thread current;

// Each statement and each transaction is tried on this many connections at most.
constexpr int attempts = 3;

} // namespace

postgres_database::lease::lease(postgres_database& pool, std::unique_ptr<connection> held)
    : pool_(pool), held_(std::move(held)) {}

postgres_database::lease::~lease() {
    if (held_)
        pool_.give_back(std::move(held_));
}

void postgres_database::lease::lost() {
    held_.reset();
    pool_.forget(true);
}

postgres_database::postgres_database(std::string conninfo, pool_settings settings)
    : conninfo_(std::move(conninfo)), settings_(settings) {
    if (settings_.size == 0)
        throw database_error("the pool needs at least one connection");
    std::unique_ptr<connection> first = connect();
    ++open_;
    give_back(std::move(first));
}

postgres_database::~postgres_database() = default;

std::unique_ptr<postgres_database::connection> postgres_database::connect() {
    const std::string timeout = std::to_string(settings_.connect_timeout.count());
    // The address is read last: what it sets wins over the time-out given here (libpq's, for
    // each of its hosts); the whole connection is still limited to it on this side.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), conninfo_.c_str(), nullptr};
    std::unique_ptr<PGconn, connection_closer> opened(PQconnectStartParams(keywords, values, 1));
    if (!opened)
        throw database_error("cannot reach the database: out of memory");
    const auto deadline = steady::now() + settings_.connect_timeout;
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (PQstatus(opened.get()) != CONNECTION_BAD && polled != PGRES_POLLING_OK &&
           polled != PGRES_POLLING_FAILED) {
        if (!ready(PQsocket(opened.get()), polled == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                   deadline))
            throw database_unavailable("cannot reach the database: no answer within " + timeout +
                                       " s");
        polled = PQconnectPoll(opened.get());
    }
    if (PQstatus(opened.get()) != CONNECTION_OK)
        throw database_error("cannot reach the database: " +
                             first_line(PQerrorMessage(opened.get())));
    PQsetNoticeProcessor(
        opened.get(), [](void*, const char*) {}, nullptr);
    // Sending never blocks: every wait is for the socket, within a limit.
    if (PQsetnonblocking(opened.get(), 1) != 0)
        throw database_error("cannot reach the database: " +
                             first_line(PQerrorMessage(opened.get())));
    auto made = std::make_unique<connection>(opened.release(),
                                             settings_.statement_timeout + settings_.answer_margin);
    made->execute("SET client_encoding = 'UTF8'");
    std::string timeout_statement = "SET statement_timeout = ";
    timeout_statement += std::to_string(settings_.statement_timeout.count());
    made->execute(timeout_statement.c_str());
    return made;
}

postgres_database::lease postgres_database::acquire() {
    std::unique_lock guard(lock_);
    const auto deadline = std::chrono::steady_clock::now() + settings_.wait;
    while (idle_.empty() && open_ >= settings_.size)
        if (freed_.wait_until(guard, deadline) == std::cv_status::timeout && idle_.empty() &&
            open_ >= settings_.size)
            throw database_error("no database connection was free in time");
    if (!idle_.empty()) {
        std::unique_ptr<connection> held = std::move(idle_.back());
        idle_.pop_back();
        return lease(*this, std::move(held));
    }
    ++open_; // counted before connecting, so that no other thread goes past the bound meanwhile
    guard.unlock();
    try {
        return lease(*this, connect());
    } catch (...) {
        forget(false);
        throw;
    }
}

void postgres_database::give_back(std::unique_ptr<connection> held) {
    {
        const std::lock_guard guard(lock_);
        if (held->reusable()) {
            idle_.push_back(std::move(held));
        } else {
            held.reset();
            --open_;
        }
    }
    freed_.notify_one();
}

void postgres_database::forget(bool drop_idle) {
    std::vector<std::unique_ptr<connection>> dropped;
    {
        const std::lock_guard guard(lock_);
        --open_;
        if (drop_idle) {
            open_ -= idle_.size();
            dropped.swap(idle_);
        }
    }
    freed_.notify_all();
}

std::vector<sql_row> postgres_database::query(std::string_view sql,
                                              const std::vector<sql_value>& parameters) {
    if (current.pool == this)
        return current.connection->run(sql, parameters);
    for (int attempt = 1;; ++attempt) {
        lease held = acquire();
        try {
            return (*held).run(sql, parameters);
        } catch (const connection_lost& lost) {
            held.lost();
            // A statement that reached the server may have been carried out and committed
            // before the connection went: only one that reads is the same when run again.
            if (attempt == attempts || (lost.sent && !only_reads(sql)))
                throw;
        } catch (const database_unavailable&) {
            held.lost();
            throw;
        }
    }
}

void postgres_database::transact(const std::function<void()>& work,
                                 std::chrono::steady_clock::time_point) {
    for (int attempt = 1;; ++attempt) {
        lease held = acquire();
        connection& c = *held;
        try {
            c.begin();
            {
                struct on_thread {
                    explicit on_thread(transaction_on_thread now) { current = now; }
                    ~on_thread() {
                        current.connection->work_done();
                        current = {};
                    }
                } inside({this, &c});
                try {
                    work();
                } catch (const connection_lost&) {
                    throw;
                } catch (...) {
                    if (c.healthy()) {
                        try {
                            c.rollback();
                        } catch (const database_error&) {
                            // the first error counts; a connection left unusable is dropped
                        }
                    }
                    throw;
                }
            }
        } catch (const connection_lost&) {
            held.lost();
            if (attempt == attempts)
                throw;
            continue; // nothing was committed: the server rolled it back as the connection went
        } catch (const database_unavailable&) {
            held.lost();
            throw; // a server that does not answer would be waited for as long again
        }
        try {
            c.commit();
        } catch (const connection_lost& e) {
            held.lost();
            // Whether the commit was made before the connection went cannot be known here.
            throw database_error(std::string("the commit's outcome is unknown: ") + e.what());
        } catch (const database_unavailable& e) {
            held.lost();
            throw database_unavailable(std::string("the commit's outcome is unknown: ") + e.what());
        }
        return;
    }
}

const std::vector<schema_step>& postgres_database::schema() const {
    return schema_steps(sql_engine::postgres);
}

text_index postgres_database::incident_index() const {
    // The trigger incidents_searched keeps the index: a row-level trigger costs PostgreSQL
    // nothing of the kind it costs SQLite.
    return {};
}

text_search postgres_database::incident_search(const std::string& text) {
    // As on SQLite: a pattern's common trigrams ("exa" of every address of a domain) list
    // nearly every incident, and the index reads them all. So the incidents are found by up to
    // three of the text's trigrams that are uncommon (in at most a tenth of the newest `sampled`
    // incidents; pg_trgm's trigrams are of letters and digits, and every third of each run is
    // probed, at most probed_pieces), and the whole pattern is checked on each incident they
    // give, as a condition the index does not serve; a text without such trigrams is found by
    // its pattern alone.
    constexpr std::int64_t sampled = 500;
    constexpr std::size_t probed_pieces = 8, chosen_pieces = 3;
    // A LIKE pattern of the text taken literally, its pattern characters escaped by a backslash.
    const auto pattern = [](std::string_view literal) {
        std::string escaped = "%";
        for (const char c : literal) {
            if (c == '%' || c == '_' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        return escaped + "%";
    };
    const auto word_character = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start < text.size() && pieces.size() < probed_pieces;) {
        std::size_t end = start;
        while (end < text.size() && word_character(text[end]))
            ++end;
        for (std::size_t i = start; i + 3 <= end && pieces.size() < probed_pieces; i += 3)
            pieces.push_back(text.substr(i, 3));
        start = end + 1;
    }
    const std::string whole = pattern(text);
    if (pieces.empty())
        return {"SELECT number FROM incident_search WHERE body ILIKE $1", {whole}};
    std::string probe = "SELECT COUNT(*)";
    std::vector<sql_value> lowered;
    for (std::string& piece : pieces) {
        for (char& c : piece)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        lowered.push_back(piece);
        probe += ", COUNT(*) FILTER (WHERE strpos(b, $" + std::to_string(lowered.size()) + ") > 0)";
    }
    const sql_row counts =
        query(probe +
                  " FROM (SELECT lower(body) AS b FROM incident_search WHERE number > "
                  "(SELECT COALESCE(MAX(number), 0) FROM incident_search) - " +
                  std::to_string(sampled) + ") sample",
              lowered)
            .at(0);
    std::vector<std::pair<std::int64_t, std::string>> uncommon;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (counts.integer(i + 1) * 10 <= counts.integer(0))
            uncommon.emplace_back(counts.integer(i + 1), pieces[i]);
    std::sort(uncommon.begin(), uncommon.end());
    if (uncommon.size() > chosen_pieces)
        uncommon.resize(chosen_pieces);
    if (uncommon.empty())
        return {"SELECT number FROM incident_search WHERE body ILIKE $1", {whole}};
    text_search search{"SELECT number FROM incident_search WHERE (body || '') ILIKE $1", {whole}};
    for (const auto& [count, piece] : uncommon) {
        search.parameters.emplace_back(std::in_place_type<std::string>, pattern(piece));
        search.select += " AND body ILIKE $" + std::to_string(search.parameters.size());
    }
    return search;
}

void postgres_database::lock_schema() {
    query(std::string("SELECT pg_advisory_xact_lock(") + schema_lock_key + ")", {});
}

void postgres_database::lock_accounts() {
    query(std::string("SELECT pg_advisory_xact_lock(") + accounts_lock_key + ")", {});
}

std::int64_t postgres_database::incident_numbers_given() {
    return query("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM incident_numbers", {})
        .at(0)
        .integer(0);
}

void postgres_database::continue_numbers(std::int64_t incidents_given) {
    query("SELECT setval('incident_numbers', GREATEST((SELECT MAX(number) FROM incidents), $1, 1), "
          "GREATEST((SELECT MAX(number) FROM incidents), $1) > 0)",
          {incidents_given});
    for (const auto& [table, column] : numbered) {
        const std::string max = std::string("(SELECT MAX(") + column + ") FROM " + table + ")";
        query(std::string("SELECT setval(pg_get_serial_sequence('") + table + "', '" + column +
                  "'), COALESCE(" + max + ", 1), " + max + " IS NOT NULL)",
              {});
    }
}

} // namespace tarquel::site
