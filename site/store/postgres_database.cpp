#include "site/store/postgres_database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <poll.h>

namespace tarquel::site {

namespace {

// The same tables and steps as SQLite's, in PostgreSQL's words: incident numbers from a sequence
// (never given twice, also after the newest incidents were deleted), the rate counts unlogged
// (nothing of them needs to outlive a crash, and counting writes no journal).
const std::vector<schema_step> postgres_schema = {
    {1,
     {R"(CREATE TABLE signatures (
            id BIGSERIAL PRIMARY KEY,
            signature TEXT NOT NULL UNIQUE,
            project TEXT NOT NULL, version TEXT NOT NULL, module TEXT NOT NULL,
            routine TEXT NOT NULL, line BIGINT NOT NULL, error_number BIGINT NOT NULL,
            first_seen TEXT NOT NULL, last_seen TEXT NOT NULL,
            incident_count BIGINT NOT NULL DEFAULT 0,
            status TEXT NOT NULL DEFAULT 'new', article TEXT NOT NULL DEFAULT '',
            fix_url TEXT NOT NULL DEFAULT '', action TEXT NOT NULL DEFAULT '',
            diagnosed_at TEXT NOT NULL DEFAULT '', diagnosed_by TEXT NOT NULL DEFAULT ''))",
      "CREATE SEQUENCE incident_numbers",
      R"(CREATE TABLE incidents (
            number BIGINT PRIMARY KEY DEFAULT nextval('incident_numbers'),
            signature_id BIGINT NOT NULL REFERENCES signatures(id),
            received_at TEXT NOT NULL, address TEXT NOT NULL, is_refresh BIGINT NOT NULL,
            description TEXT NOT NULL, context TEXT NOT NULL, dll_versions TEXT NOT NULL,
            os_name TEXT NOT NULL, os_version TEXT NOT NULL, os_build TEXT NOT NULL,
            user_login TEXT NOT NULL, report TEXT NOT NULL, user_full_name TEXT NOT NULL,
            user_email TEXT NOT NULL, user_notes TEXT NOT NULL, proxy_server TEXT NOT NULL,
            proxy_port TEXT NOT NULL, use_proxy BIGINT NOT NULL, custom_proxy BIGINT NOT NULL))",
      "ALTER SEQUENCE incident_numbers OWNED BY incidents.number",
      "CREATE INDEX incidents_by_signature ON incidents(signature_id, number)",
      "CREATE INDEX incidents_by_time ON incidents(received_at)",
      "CREATE INDEX incidents_by_email ON incidents(user_email)",
      R"(CREATE TABLE notifications (
            id BIGSERIAL PRIMARY KEY,
            signature_id BIGINT NOT NULL REFERENCES signatures(id),
            email TEXT NOT NULL, incident BIGINT NOT NULL, requested_at TEXT NOT NULL,
            notified_status TEXT NOT NULL DEFAULT '',
            UNIQUE (signature_id, email)))",
      R"(CREATE TABLE outbox (
            id BIGSERIAL PRIMARY KEY,
            notification_id BIGINT REFERENCES notifications(id) ON DELETE SET NULL,
            recipient TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL,
            queued_at TEXT NOT NULL, attempts BIGINT NOT NULL DEFAULT 0,
            next_attempt_at TEXT NOT NULL, sent_at TEXT NOT NULL DEFAULT '',
            failed_at TEXT NOT NULL DEFAULT '', last_error TEXT NOT NULL DEFAULT ''))",
      R"(CREATE TABLE users (
            id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
            created_at TEXT NOT NULL))",
      R"(CREATE TABLE sessions (
            token_hash TEXT PRIMARY KEY, user_id BIGINT NOT NULL REFERENCES users(id),
            csrf TEXT NOT NULL, expires_at TEXT NOT NULL))"}},
    {2, {R"(CREATE UNLOGGED TABLE rate_counts (
            name TEXT NOT NULL, key TEXT NOT NULL, window_start TEXT NOT NULL,
            count BIGINT NOT NULL, PRIMARY KEY (name, key, window_start)))"}},
    {3,
     {R"(CREATE TABLE signature_counts (
            signature_id BIGINT NOT NULL REFERENCES signatures(id), shard BIGINT NOT NULL,
            count BIGINT NOT NULL, last_seen TEXT NOT NULL,
            PRIMARY KEY (signature_id, shard)))",
      "INSERT INTO signature_counts SELECT id, 0, incident_count, last_seen FROM signatures",
      "ALTER TABLE signatures DROP COLUMN incident_count",
      "ALTER TABLE signatures DROP COLUMN last_seen"}},
    {4,
     {R"(CREATE TABLE sign_in_counts (
            key TEXT PRIMARY KEY, attempts BIGINT NOT NULL, last_at BIGINT NOT NULL))",
      "CREATE INDEX sign_in_counts_by_time ON sign_in_counts(last_at)",
      R"(CREATE TABLE sign_in_addresses (
            user_id BIGINT NOT NULL REFERENCES users(id), address TEXT NOT NULL,
            last_at BIGINT NOT NULL, PRIMARY KEY (user_id, address)))",
      "CREATE TABLE health_writes (id BIGINT PRIMARY KEY, written_at TEXT NOT NULL)",
      "INSERT INTO health_writes (id, written_at) VALUES (1, '')"}},
    {5,
     {// The text searched, in a table of its own that goes with its incident, indexed by its
      // trigrams (pg_trgm) so that ILIKE '%piece%' reads the index. The extension may already
      // be in another schema of the database: its operator class is named where it is.
      R"(CREATE TABLE incident_search (
            number BIGINT PRIMARY KEY REFERENCES incidents(number) ON DELETE CASCADE,
            body TEXT NOT NULL))",
      R"(DO $$
         DECLARE
            home TEXT;
         BEGIN
            CREATE EXTENSION IF NOT EXISTS pg_trgm;
            SELECT n.nspname INTO home FROM pg_extension e
                JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'pg_trgm';
            EXECUTE format('CREATE INDEX incident_search_trigrams ON incident_search '
                           'USING gin (body %I.gin_trgm_ops)', home);
         END $$)",
      R"(CREATE FUNCTION incident_searched() RETURNS trigger LANGUAGE plpgsql AS $$
         BEGIN
            INSERT INTO incident_search (number, body) VALUES (NEW.number,
                (SELECT signature FROM signatures WHERE id = NEW.signature_id) || chr(10) ||
                NEW.user_email || chr(10) || NEW.user_full_name || chr(10) ||
                NEW.user_login || chr(10) ||
                NEW.description || chr(10) || NEW.user_notes || chr(10) ||
                NEW.context || chr(10) ||
                NEW.report);
            RETURN NULL;
         END $$)",
      R"(CREATE TRIGGER incidents_searched AFTER INSERT ON incidents
         FOR EACH ROW EXECUTE FUNCTION incident_searched())",
      R"(INSERT INTO incident_search (number, body) SELECT number,
            (SELECT signature FROM signatures WHERE id = i.signature_id) || chr(10) ||
            i.user_email || chr(10) || i.user_full_name || chr(10) ||
            i.user_login || chr(10) ||
            i.description || chr(10) || i.user_notes || chr(10) ||
            i.context || chr(10) || i.report
            FROM incidents i)",
      "CREATE INDEX incidents_by_signature_time ON incidents(signature_id, received_at)",
      // A family: the signatures of one error over the project's versions. It remembers the
      // highest version marked fixed, and the first higher version an incident came from since.
      R"(CREATE TABLE families (
            id BIGSERIAL PRIMARY KEY,
            project TEXT NOT NULL, module TEXT NOT NULL, routine TEXT NOT NULL,
            line BIGINT NOT NULL, error_number BIGINT NOT NULL,
            fixed_in TEXT NOT NULL DEFAULT '', regressed_in TEXT NOT NULL DEFAULT '',
            regressed_at TEXT NOT NULL DEFAULT '', regressed_incident BIGINT NOT NULL DEFAULT 0,
            UNIQUE (project, module, routine, line, error_number)))",
      "CREATE INDEX signatures_by_family ON signatures(project, module, routine, line, "
      "error_number)",
      // The read-only API's tokens, each of one user, kept only as its hash.
      R"(CREATE TABLE api_tokens (
            id BIGSERIAL PRIMARY KEY, user_id BIGINT NOT NULL REFERENCES users(id),
            token_hash TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL,
            last_used_at TEXT NOT NULL DEFAULT '', revoked_at TEXT NOT NULL DEFAULT ''))"}},
    {6,
     {// A signature's article pages, one per language; the one in its default language answers
      // a request in a language staff wrote none in. The article written before languages were
      // kept becomes the English one, the default.
      R"(CREATE TABLE articles (
            id BIGSERIAL PRIMARY KEY,
            signature_id BIGINT NOT NULL REFERENCES signatures(id),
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
      "ALTER TABLE users ADD COLUMN administrator BIGINT NOT NULL DEFAULT 0",
      "ALTER TABLE users ADD COLUMN disabled_at TEXT NOT NULL DEFAULT ''",
      "UPDATE users SET administrator = 1"}},
    {8,
     {// Staff's work on a signature: the user it is assigned to, the bug filed for it, their
      // internal comments (never part of the exchange's reply), and the history of each change.
      "ALTER TABLE signatures ADD COLUMN assigned_to BIGINT REFERENCES users(id)",
      "ALTER TABLE signatures ADD COLUMN bug_url TEXT NOT NULL DEFAULT ''",
      R"(CREATE TABLE signature_comments (
            id BIGSERIAL PRIMARY KEY,
            signature_id BIGINT NOT NULL REFERENCES signatures(id),
            author TEXT NOT NULL, written_at TEXT NOT NULL, body TEXT NOT NULL))",
      "CREATE INDEX signature_comments_by_signature ON signature_comments(signature_id, id)",
      R"(CREATE TABLE signature_history (
            id BIGSERIAL PRIMARY KEY,
            signature_id BIGINT NOT NULL REFERENCES signatures(id),
            changed_at TEXT NOT NULL, changed_by TEXT NOT NULL, change TEXT NOT NULL,
            detail TEXT NOT NULL))",
      "CREATE INDEX signature_history_by_signature ON signature_history(signature_id, id)",
      // Where a user of the console is mailed, and whether about regressions.
      "ALTER TABLE users ADD COLUMN email TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE users ADD COLUMN regression_mail BIGINT NOT NULL DEFAULT 0"}},
    // SQLite's ninth step changes how its search index is written; here the trigger keeps the
    // index as before, and the step changes nothing, so that both engines count alike.
    {9, {}},
    {10,
     {// Counts the console reads instead of the incidents they count, so that a page costs the
      // same at a million incidents as at ten thousand: per signature and UTC day, the
      // incidents, those by Windows name, version and build, and those of each user (told by
      // the address, else the login, in any case). A trigger keeps them in step with every
      // insert, change and delete of an incident; a count that reaches 0 goes. Each is kept in
      // 16 rows chosen by the incident's number, so that posts of one signature committing side
      // by side add to rows of their own.
      R"(CREATE TABLE incident_days (
            signature_id BIGINT NOT NULL, day TEXT NOT NULL, shard BIGINT NOT NULL,
            count BIGINT NOT NULL, PRIMARY KEY (signature_id, day, shard)))",
      "CREATE INDEX incident_days_by_day ON incident_days(day)",
      R"(CREATE TABLE incident_platforms (
            signature_id BIGINT NOT NULL, day TEXT NOT NULL, os_name TEXT NOT NULL,
            os_version TEXT NOT NULL, os_build TEXT NOT NULL, shard BIGINT NOT NULL,
            count BIGINT NOT NULL,
            PRIMARY KEY (signature_id, day, os_name, os_version, os_build, shard)))",
      R"(CREATE TABLE incident_users (
            signature_id BIGINT NOT NULL, day TEXT NOT NULL, user_key TEXT NOT NULL,
            shard BIGINT NOT NULL, count BIGINT NOT NULL,
            PRIMARY KEY (signature_id, day, user_key, shard)))",
      "CREATE INDEX incident_users_by_user ON incident_users(signature_id, user_key, day)",
      // Each user's last day with an incident of the signature: the users of a window are
      // those whose last day is in it.
      R"(CREATE TABLE signature_users (
            signature_id BIGINT NOT NULL, user_key TEXT NOT NULL, last_day TEXT NOT NULL,
            PRIMARY KEY (signature_id, user_key)))",
      "CREATE INDEX signature_users_by_day ON signature_users(signature_id, last_day)",
      R"(CREATE FUNCTION incident_counting(i incidents, change BIGINT) RETURNS void
         LANGUAGE plpgsql AS $$
         DECLARE
            d TEXT := substr(i.received_at, 1, 10);
            who TEXT := CASE WHEN i.user_email <> '' THEN 'e:' || lower(i.user_email)
                             WHEN i.user_login <> '' THEN 'l:' || lower(i.user_login) END;
            n BIGINT := i.number % 16;
         BEGIN
            INSERT INTO incident_days VALUES (i.signature_id, d, n, change)
                ON CONFLICT (signature_id, day, shard) DO UPDATE
                SET count = incident_days.count + EXCLUDED.count;
            INSERT INTO incident_platforms VALUES (i.signature_id, d, i.os_name, i.os_version,
                i.os_build, n, change)
                ON CONFLICT (signature_id, day, os_name, os_version, os_build, shard) DO UPDATE
                SET count = incident_platforms.count + EXCLUDED.count;
            IF who IS NOT NULL THEN
                INSERT INTO incident_users VALUES (i.signature_id, d, who, n, change)
                    ON CONFLICT (signature_id, day, user_key, shard) DO UPDATE
                    SET count = incident_users.count + EXCLUDED.count;
            END IF;
            IF who IS NOT NULL AND change > 0 THEN
                INSERT INTO signature_users VALUES (i.signature_id, who, d)
                    ON CONFLICT (signature_id, user_key) DO UPDATE
                    SET last_day = GREATEST(signature_users.last_day, EXCLUDED.last_day);
            END IF;
            IF change < 0 THEN
                DELETE FROM incident_days WHERE signature_id = i.signature_id AND day = d AND
                    shard = n AND count = 0;
                DELETE FROM incident_platforms WHERE signature_id = i.signature_id AND
                    day = d AND os_name = i.os_name AND os_version = i.os_version AND
                    os_build = i.os_build AND shard = n AND count = 0;
                DELETE FROM incident_users WHERE signature_id = i.signature_id AND day = d AND
                    user_key = who AND shard = n AND count = 0;
                UPDATE signature_users SET last_day = COALESCE((SELECT MAX(u.day) FROM
                    incident_users u WHERE u.signature_id = i.signature_id AND
                    u.user_key = who), '') WHERE signature_id = i.signature_id AND
                    user_key = who AND last_day = d;
                DELETE FROM signature_users WHERE signature_id = i.signature_id AND
                    user_key = who AND last_day = '';
            END IF;
         END $$)",
      R"(CREATE FUNCTION incident_counted() RETURNS trigger LANGUAGE plpgsql AS $$
         BEGIN
            IF TG_OP <> 'INSERT' THEN
                PERFORM incident_counting(OLD, -1);
            END IF;
            IF TG_OP <> 'DELETE' THEN
                PERFORM incident_counting(NEW, 1);
            END IF;
            RETURN NULL;
         END $$)",
      R"(CREATE TRIGGER incidents_counted AFTER INSERT OR DELETE OR UPDATE OF signature_id,
            received_at, os_name, os_version, os_build, user_email, user_login ON incidents
         FOR EACH ROW EXECUTE FUNCTION incident_counted())",
      R"(INSERT INTO incident_days SELECT signature_id, substr(received_at, 1, 10),
            number % 16, COUNT(*) FROM incidents GROUP BY 1, 2, 3)",
      R"(INSERT INTO incident_platforms SELECT signature_id, substr(received_at, 1, 10),
            os_name, os_version, os_build, number % 16, COUNT(*) FROM incidents
            GROUP BY 1, 2, 3, 4, 5, 6)",
      R"(INSERT INTO incident_users SELECT signature_id, substr(received_at, 1, 10),
            CASE WHEN user_email <> '' THEN 'e:' || lower(user_email)
                 ELSE 'l:' || lower(user_login) END, number % 16, COUNT(*) FROM incidents
            WHERE user_email <> '' OR user_login <> '' GROUP BY 1, 2, 3, 4)",
      R"(INSERT INTO signature_users SELECT signature_id, user_key, MAX(day) FROM incident_users
            GROUP BY 1, 2)"}},
    {11,
     {// Per signature and UTC hour ("YYYY-MM-DDTHH") beside the day counts: a window that starts
      // within a day counts its whole days, the whole hours before them, and only the incidents
      // of its first, partial hour one by one, whatever the time of day it is asked. A trigger
      // keeps them in step with every insert, change and delete of an incident; a count that
      // reaches 0 goes. In 16 rows per hour chosen by the incident's number, as the day counts.
      R"(CREATE TABLE incident_hours (
            signature_id BIGINT NOT NULL, hour TEXT NOT NULL, shard BIGINT NOT NULL,
            count BIGINT NOT NULL, PRIMARY KEY (signature_id, hour, shard)))",
      // The counts beside the hours, so that a window's partial day is read in one range of
      // this index alone: the rows of an hour lie all over the table.
      "CREATE INDEX incident_hours_by_hour ON incident_hours(hour) INCLUDE (signature_id, count)",
      R"(CREATE FUNCTION incident_hour_counting(i incidents, change BIGINT) RETURNS void
         LANGUAGE plpgsql AS $$
         DECLARE
            h TEXT := substr(i.received_at, 1, 13);
            n BIGINT := i.number % 16;
         BEGIN
            INSERT INTO incident_hours VALUES (i.signature_id, h, n, change)
                ON CONFLICT (signature_id, hour, shard) DO UPDATE
                SET count = incident_hours.count + EXCLUDED.count;
            IF change < 0 THEN
                DELETE FROM incident_hours WHERE signature_id = i.signature_id AND hour = h AND
                    shard = n AND count = 0;
            END IF;
         END $$)",
      R"(CREATE FUNCTION incident_hour_counted() RETURNS trigger LANGUAGE plpgsql AS $$
         BEGIN
            IF TG_OP <> 'INSERT' THEN
                PERFORM incident_hour_counting(OLD, -1);
            END IF;
            IF TG_OP <> 'DELETE' THEN
                PERFORM incident_hour_counting(NEW, 1);
            END IF;
            RETURN NULL;
         END $$)",
      R"(CREATE TRIGGER incidents_hour_counted AFTER INSERT OR DELETE OR UPDATE OF signature_id,
            received_at ON incidents FOR EACH ROW EXECUTE FUNCTION incident_hour_counted())",
      R"(INSERT INTO incident_hours SELECT signature_id, substr(received_at, 1, 13),
            number % 16, COUNT(*) FROM incidents GROUP BY 1, 2, 3)"}},
};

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

// libpq's messages end in a newline and may go on over several lines.
std::string first_line(const char* message) {
    std::string text = message ? message : "";
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

// PostgreSQL's text holds no NUL character; each is kept as U+FFFD, as a character that could
// not be read.
std::string storable(const std::string& text) {
    // Parameters go to libpq as C strings, which end at the first NUL: without the replacement the
    // rest of the text would be lost.
    if (text.find('\0') == std::string::npos)
        return text;
    std::string out;
    for (const char c : text)
        c == '\0' ? out += "\xEF\xBF\xBD" : out += c;
    return out;
}

// Columns of other types are returned as text. PostgreSQL sums a BIGINT column as numeric, so such
// a sum must be cast to BIGINT before sql_row::integer() takes it.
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
        const std::string& name = prepared(sql, static_cast<int>(parameters.size()));
        std::vector<std::string> texts(parameters.size());
        std::vector<const char*> values(parameters.size(), nullptr);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            if (const auto* text = std::get_if<std::string>(&parameters[i]))
                texts[i] = storable(*text);
            else if (const auto* number = std::get_if<std::int64_t>(&parameters[i]))
                texts[i] = std::to_string(*number);
            else
                continue;
            values[i] = texts[i].c_str();
        }
        const unique_result result = round_trip(
            PQsendQueryPrepared(conn_.get(), name.c_str(), static_cast<int>(values.size()),
                                values.data(), nullptr, nullptr, 0),
            "statement failed", true);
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

    // A statement without parameters or rows, not kept prepared (BEGIN, COMMIT).
    void execute(const char* sql) { round_trip(PQsendQuery(conn_.get(), sql), sql, true); }

    bool healthy() const { return !given_up_ && PQstatus(conn_.get()) == CONNECTION_OK; }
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

    const std::string& prepared(std::string_view sql, int parameters) {
        const auto found = statements_.find(sql);
        if (found != statements_.end())
            return found->second;
        std::string name = "s";
        name += std::to_string(statements_.size());
        // A statement prepared on a connection that goes is gone with it: its loss is no
        // reason not to try again.
        round_trip(
            PQsendPrepare(conn_.get(), name.c_str(), std::string(sql).c_str(), parameters, nullptr),
            "cannot prepare a statement", false);
        return statements_.emplace(std::string(sql), std::move(name)).first->second;
    }

    // Waits for the answer to what was just sent (`sent_ok`: the send call's result) within
    // the connection's limit and returns its result; raises for a failure, connection_lost when
    // the connection went, database_unavailable when no answer came in time.
    unique_result round_trip(int sent_ok, const char* what, bool carried_out) {
        const auto deadline = steady::now() + answer_limit_;
        if (!sent_ok)
            fail(nullptr, what, false);
        int flushed = 0;
        while ((flushed = PQflush(conn_.get())) == 1) {
            if (!ready(PQsocket(conn_.get()), POLLIN | POLLOUT, deadline))
                give_up(what);
            // The server may answer before it has read all: reading keeps it from waiting on us.
            if (!PQconsumeInput(conn_.get()))
                break;
        }
        unique_result kept;
        while (true) {
            while (PQisBusy(conn_.get())) {
                if (!ready(PQsocket(conn_.get()), POLLIN, deadline))
                    give_up(what);
                if (!PQconsumeInput(conn_.get()))
                    break; // the connection failed: the next result says how
            }
            unique_result next(PQgetResult(conn_.get()));
            if (!next)
                break;
            const ExecStatusType status = PQresultStatus(kept.get());
            if (!kept || status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
                kept = std::move(next); // the first failure is the one that counts
            if (!healthy())
                break;
        }
        const ExecStatusType status = kept ? PQresultStatus(kept.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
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
    // From SQL text to statement name, for this connection only, as the server keeps prepared
    // statements per connection. std::less<> lets find() take a string_view.
    std::map<std::string, std::string, std::less<>> statements_;
};

namespace {

// The connection of the transaction that this thread runs, and whose pool it is.
struct transaction_on_thread {
    // Kept because a thread inside a transaction of one pool may query another pool, which must
    // not use this connection.
    const postgres_database* pool = nullptr;
    postgres_database::connection* connection = nullptr;
};
// One for each thread, so that transactions of several threads can run side by side, each on its
// own connection.
thread_local transaction_on_thread current;

// Each statement and each transaction is tried on this many connections at most.
constexpr int attempts = 3;

} // namespace

postgres_database::lease::lease(postgres_database& pool, std::unique_ptr<connection> held)
    : pool_(pool), held_(std::move(held)) {}

// Empty after lost(), which has already taken the connection out of the count.
postgres_database::lease::~lease() {
    if (held_)
        pool_.give_back(std::move(held_));
}

// The idle connections are dropped too: after a server restart they are as dead as this one, and
// the few attempts could all be spent on them.
void postgres_database::lease::lost() {
    held_.reset();
    pool_.forget(true);
}

postgres_database::postgres_database(std::string conninfo, pool_settings settings)
    : conninfo_(std::move(conninfo)), settings_(settings) {
    // With a size of 0, acquire() could never open a connection and each call would end in its
    // time-out.
    if (settings_.size == 0)
        throw database_error("the pool needs at least one connection");
    // Connecting here makes a wrong address or an unreachable server fail the construction. No
    // other thread knows the pool yet, so open_ is changed without the lock.
    std::unique_ptr<connection> first = connect();
    ++open_;
    give_back(std::move(first));
}

// Defined here because destroying the idle connections needs the complete connection class. A
// lease refers to its pool, so none may outlive it.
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
        // A connection with a transaction still open must not reach the next caller, so it is
        // closed and its place freed.
        if (held->reusable()) {
            idle_.push_back(std::move(held));
        } else {
            held.reset();
            --open_;
        }
    }
    // One connection or one place has come free, which serves one waiter.
    freed_.notify_one();
}

void postgres_database::forget(bool drop_idle) {
    // Outlives the guard's scope, so that the connections are closed after the lock is let go.
    std::vector<std::unique_ptr<connection>> dropped;
    {
        const std::lock_guard guard(lock_);
        --open_;
        if (drop_idle) {
            // With 5 open, 1 of them lost and 3 idle, open_ goes to 4 and then to 1, the one still
            // lent to another caller.
            open_ -= idle_.size();
            dropped.swap(idle_);
        }
    }
    // Several places may have come free at once, so all waiters look again.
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
            c.execute("BEGIN");
            {
                struct on_thread {
                    explicit on_thread(transaction_on_thread now) { current = now; }
                    ~on_thread() { current = {}; }
                } inside({this, &c});
                try {
                    work();
                } catch (const connection_lost&) {
                    throw;
                } catch (...) {
                    if (c.healthy()) {
                        try {
                            c.execute("ROLLBACK");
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
            c.execute("COMMIT");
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

const std::vector<schema_step>& postgres_database::schema() const { return postgres_schema; }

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
        search.parameters.push_back(pattern(piece));
        search.select += " AND body ILIKE $" + std::to_string(search.parameters.size());
    }
    return search;
}

// The server frees this lock when the transaction ends, so it must be taken inside transact().
// Outside, the statement would be a transaction of its own and the lock would be gone at once.
void postgres_database::lock_schema() {
    query(std::string("SELECT pg_advisory_xact_lock(") + schema_lock_key + ")", {});
}

void postgres_database::lock_accounts() {
    query(std::string("SELECT pg_advisory_xact_lock(") + accounts_lock_key + ")", {});
}

std::int64_t postgres_database::incident_numbers_given() {
    // A new sequence shows last_value 1 with is_called false, which has to read as 0 given; after
    // the first number it shows 1 with true.
    return query("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM incident_numbers", {})
        .at(0)
        .integer(0);
}

void postgres_database::continue_numbers(std::int64_t incidents_given) {
    // The third argument of setval tells whether the number is used up. With incidents up to 37
    // and 40 given, the next is 41; with no incidents and 0 given, 1 is set as unused and comes
    // next. GREATEST skips the NULL that MAX gives for an empty table.
    query("SELECT setval('incident_numbers', GREATEST((SELECT MAX(number) FROM incidents), $1, 1), "
          "GREATEST((SELECT MAX(number) FROM incidents), $1) > 0)",
          {incidents_given});
    for (const auto& [table, column] : numbered) {
        // Table and column names cannot be parameters, so they are joined in from the constants of
        // numbered. A highest id of 12 makes the next 13, and an empty table begins at 1.
        const std::string max = std::string("(SELECT MAX(") + column + ") FROM " + table + ")";
        query(std::string("SELECT setval(pg_get_serial_sequence('") + table + "', '" + column +
                  "'), COALESCE(" + max + ", 1), " + max + " IS NOT NULL)",
              {});
    }
}

} // namespace tarquel::site
