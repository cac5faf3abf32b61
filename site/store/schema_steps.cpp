#include "site/store/schema_steps.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace tarquel::site {

const char* const sqlite_index_every_incident =
    R"(INSERT INTO incident_search (rowid, body) SELECT number,
            (SELECT signature FROM signatures WHERE id = i.signature_id) || char(10) ||
            i.user_email || char(10) || i.user_full_name || char(10) ||
            i.user_login || char(10) ||
            i.description || char(10) || i.user_notes || char(10) ||
            i.context || char(10) || i.report
            FROM incidents i)";

const char* const sqlite_index_every_document =
    "INSERT INTO incident_search (rowid, body) SELECT number, search_document(body) FROM "
    "incident_search_bodies i";

namespace {

// A statement of the schema: of both engines unless `only` names one.
struct schema_statement {
    // Not explicit: a statement written as a plain string is one of both engines.
    schema_statement(const char* sql) : sql(sql) {}
    schema_statement(sql_engine only, const char* sql) : only(only), sql(sql) {}
    std::optional<sql_engine> only;
    const char* sql;
};
schema_statement sqlite_only(const char* sql) { return {sql_engine::sqlite, sql}; }
schema_statement postgres_only(const char* sql) { return {sql_engine::postgres, sql}; }

struct schema_step_source {
    int version;
    std::vector<schema_statement> statements;
};

// The words the engines say differently, written {word} in the statements.
struct engine_word {
    std::string_view word, sqlite, postgres;
};
constexpr engine_word engine_words[] = {
    {"{integer}", "INTEGER", "BIGINT"},
    // A row's number, given by the engine.
    {"{id}", "INTEGER PRIMARY KEY", "BIGSERIAL PRIMARY KEY"},
    // Numbers that never go back: AUTOINCREMENT, or PostgreSQL's sequence (made beside the
    // table), keeps an incident number from being given twice, even after the newest incidents
    // were deleted.
    {"{incident_number}", "INTEGER PRIMARY KEY AUTOINCREMENT",
     "BIGINT PRIMARY KEY DEFAULT nextval('incident_numbers')"},
    // The rate counts: nothing of them needs to outlive a crash, and on PostgreSQL counting
    // then writes no journal.
    {"{unlogged_table}", "TABLE", "UNLOGGED TABLE"},
    // The counts, read by their key alone: SQLite keeps their rows in the key's own tree.
    {"{without_rowid}", " WITHOUT ROWID", ""},
    // Where a text first holds another (1 on), and the character of a code.
    {"{find}", "instr", "strpos"},
    {"{character}", "char", "chr"},
};

// The steps in order; a new version is a new step at the end, never a change to one that a
// site may have run already.
const std::vector<schema_step_source> schema_source = {
    {1,
     {R"(CREATE TABLE signatures (
            id {id},
            signature TEXT NOT NULL UNIQUE,
            project TEXT NOT NULL, version TEXT NOT NULL, module TEXT NOT NULL,
            routine TEXT NOT NULL, line {integer} NOT NULL, error_number {integer} NOT NULL,
            first_seen TEXT NOT NULL, last_seen TEXT NOT NULL,
            incident_count {integer} NOT NULL DEFAULT 0,
            status TEXT NOT NULL DEFAULT 'new', article TEXT NOT NULL DEFAULT '',
            fix_url TEXT NOT NULL DEFAULT '', action TEXT NOT NULL DEFAULT '',
            diagnosed_at TEXT NOT NULL DEFAULT '', diagnosed_by TEXT NOT NULL DEFAULT ''))",
      postgres_only("CREATE SEQUENCE incident_numbers"),
      R"(CREATE TABLE incidents (
            number {incident_number},
            signature_id {integer} NOT NULL REFERENCES signatures(id),
            received_at TEXT NOT NULL, address TEXT NOT NULL, is_refresh {integer} NOT NULL,
            description TEXT NOT NULL, context TEXT NOT NULL, dll_versions TEXT NOT NULL,
            os_name TEXT NOT NULL, os_version TEXT NOT NULL, os_build TEXT NOT NULL,
            user_login TEXT NOT NULL, report TEXT NOT NULL, user_full_name TEXT NOT NULL,
            user_email TEXT NOT NULL, user_notes TEXT NOT NULL, proxy_server TEXT NOT NULL,
            proxy_port TEXT NOT NULL, use_proxy {integer} NOT NULL, custom_proxy {integer} NOT NULL))",
      postgres_only("ALTER SEQUENCE incident_numbers OWNED BY incidents.number"),
      "CREATE INDEX incidents_by_signature ON incidents(signature_id, number)",
      "CREATE INDEX incidents_by_time ON incidents(received_at)",
      "CREATE INDEX incidents_by_email ON incidents(user_email)",
      R"(CREATE TABLE notifications (
            id {id},
            signature_id {integer} NOT NULL REFERENCES signatures(id),
            email TEXT NOT NULL, incident {integer} NOT NULL, requested_at TEXT NOT NULL,
            notified_status TEXT NOT NULL DEFAULT '',
            UNIQUE (signature_id, email)))",
      R"(CREATE TABLE outbox (
            id {id},
            notification_id {integer} REFERENCES notifications(id) ON DELETE SET NULL,
            recipient TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL,
            queued_at TEXT NOT NULL, attempts {integer} NOT NULL DEFAULT 0,
            next_attempt_at TEXT NOT NULL, sent_at TEXT NOT NULL DEFAULT '',
            failed_at TEXT NOT NULL DEFAULT '', last_error TEXT NOT NULL DEFAULT ''))",
      R"(CREATE TABLE users (
            id {id}, name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
            created_at TEXT NOT NULL))",
      R"(CREATE TABLE sessions (
            token_hash TEXT PRIMARY KEY, user_id {integer} NOT NULL REFERENCES users(id),
            csrf TEXT NOT NULL, expires_at TEXT NOT NULL))"}},
    {2, {R"(CREATE {unlogged_table} rate_counts (
            name TEXT NOT NULL, key TEXT NOT NULL, window_start TEXT NOT NULL,
            count {integer} NOT NULL, PRIMARY KEY (name, key, window_start)))"}},
    {3,
     {R"(CREATE TABLE signature_counts (
            signature_id {integer} NOT NULL REFERENCES signatures(id), shard {integer} NOT NULL,
            count {integer} NOT NULL, last_seen TEXT NOT NULL,
            PRIMARY KEY (signature_id, shard)))",
      "INSERT INTO signature_counts SELECT id, 0, incident_count, last_seen FROM signatures",
      "ALTER TABLE signatures DROP COLUMN incident_count",
      "ALTER TABLE signatures DROP COLUMN last_seen"}},
    {4,
     {R"(CREATE TABLE sign_in_counts (
            key TEXT PRIMARY KEY, attempts {integer} NOT NULL, last_at {integer} NOT NULL))",
      "CREATE INDEX sign_in_counts_by_time ON sign_in_counts(last_at)",
      R"(CREATE TABLE sign_in_addresses (
            user_id {integer} NOT NULL REFERENCES users(id), address TEXT NOT NULL,
            last_at {integer} NOT NULL, PRIMARY KEY (user_id, address)))",
      "CREATE TABLE health_writes (id {integer} PRIMARY KEY, written_at TEXT NOT NULL)",
      "INSERT INTO health_writes (id, written_at) VALUES (1, '')"}},
    {5,
     {// The text searched. SQLite: indexed by its trigrams (any piece of three characters or
      // more is found, in any case) and not kept a second time: the index holds only where
      // each trigram is. A deleted incident's text is given back to the index to be taken out.
      sqlite_only(
          "CREATE VIRTUAL TABLE incident_search USING fts5(body, content='', tokenize='trigram')"),
      sqlite_only(R"(CREATE TRIGGER incidents_searched AFTER INSERT ON incidents BEGIN
            INSERT INTO incident_search (rowid, body) VALUES (new.number,
                (SELECT signature FROM signatures WHERE id = new.signature_id) || char(10) ||
                new.user_email || char(10) || new.user_full_name || char(10) ||
                new.user_login || char(10) ||
                new.description || char(10) || new.user_notes || char(10) ||
                new.context || char(10) ||
                new.report);
         END)"),
      sqlite_only(R"(CREATE TRIGGER incidents_unsearched AFTER DELETE ON incidents BEGIN
            INSERT INTO incident_search (incident_search, rowid, body)
            VALUES ('delete', old.number,
                (SELECT signature FROM signatures WHERE id = old.signature_id) || char(10) ||
                old.user_email || char(10) || old.user_full_name || char(10) ||
                old.user_login || char(10) ||
                old.description || char(10) || old.user_notes || char(10) ||
                old.context || char(10) ||
                old.report);
         END)"),
      sqlite_only(sqlite_index_every_incident),
      // PostgreSQL: in a table of its own that goes with its incident, indexed by its
      // trigrams (pg_trgm) so that ILIKE '%piece%' reads the index. The extension may already
      // be in another schema of the database: its operator class is named where it is.
      postgres_only(R"(CREATE TABLE incident_search (
            number BIGINT PRIMARY KEY REFERENCES incidents(number) ON DELETE CASCADE,
            body TEXT NOT NULL))"),
      postgres_only(R"(DO $$
         DECLARE
            home TEXT;
         BEGIN
            CREATE EXTENSION IF NOT EXISTS pg_trgm;
            SELECT n.nspname INTO home FROM pg_extension e
                JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'pg_trgm';
            EXECUTE format('CREATE INDEX incident_search_trigrams ON incident_search '
                           'USING gin (body %I.gin_trgm_ops)', home);
         END $$)"),
      postgres_only(R"(CREATE FUNCTION incident_searched() RETURNS trigger LANGUAGE plpgsql AS $$
         BEGIN
            INSERT INTO incident_search (number, body) VALUES (NEW.number,
                (SELECT signature FROM signatures WHERE id = NEW.signature_id) || chr(10) ||
                NEW.user_email || chr(10) || NEW.user_full_name || chr(10) ||
                NEW.user_login || chr(10) ||
                NEW.description || chr(10) || NEW.user_notes || chr(10) ||
                NEW.context || chr(10) ||
                NEW.report);
            RETURN NULL;
         END $$)"),
      postgres_only(R"(CREATE TRIGGER incidents_searched AFTER INSERT ON incidents
         FOR EACH ROW EXECUTE FUNCTION incident_searched())"),
      postgres_only(R"(INSERT INTO incident_search (number, body) SELECT number,
            (SELECT signature FROM signatures WHERE id = i.signature_id) || chr(10) ||
            i.user_email || chr(10) || i.user_full_name || chr(10) ||
            i.user_login || chr(10) ||
            i.description || chr(10) || i.user_notes || chr(10) ||
            i.context || chr(10) || i.report
            FROM incidents i)"),
      "CREATE INDEX incidents_by_signature_time ON incidents(signature_id, received_at)",
      // A family: the signatures of one error over the project's versions. It remembers the
      // highest version marked fixed, and the first higher version an incident came from since.
      R"(CREATE TABLE families (
            id {id},
            project TEXT NOT NULL, module TEXT NOT NULL, routine TEXT NOT NULL,
            line {integer} NOT NULL, error_number {integer} NOT NULL,
            fixed_in TEXT NOT NULL DEFAULT '', regressed_in TEXT NOT NULL DEFAULT '',
            regressed_at TEXT NOT NULL DEFAULT '', regressed_incident {integer} NOT NULL DEFAULT 0,
            UNIQUE (project, module, routine, line, error_number)))",
      "CREATE INDEX signatures_by_family ON signatures(project, module, routine, line, "
      "error_number)",
      // The read-only API's tokens, each of one user, kept only as its hash.
      R"(CREATE TABLE api_tokens (
            id {id}, user_id {integer} NOT NULL REFERENCES users(id),
            token_hash TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL,
            last_used_at TEXT NOT NULL DEFAULT '', revoked_at TEXT NOT NULL DEFAULT ''))"}},
    {6,
     {// A signature's article pages, one per language; the one in its default language answers
      // a request in a language staff wrote none in. The article written before languages were
      // kept becomes the English one, the default.
      R"(CREATE TABLE articles (
            id {id},
            signature_id {integer} NOT NULL REFERENCES signatures(id),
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
      "ALTER TABLE users ADD COLUMN administrator {integer} NOT NULL DEFAULT 0",
      "ALTER TABLE users ADD COLUMN disabled_at TEXT NOT NULL DEFAULT ''",
      "UPDATE users SET administrator = 1"}},
    {8,
     {// Staff's work on a signature: the user it is assigned to, the bug filed for it, their
      // internal comments (never part of the exchange's reply), and the history of each change.
      "ALTER TABLE signatures ADD COLUMN assigned_to {integer} REFERENCES users(id)",
      "ALTER TABLE signatures ADD COLUMN bug_url TEXT NOT NULL DEFAULT ''",
      R"(CREATE TABLE signature_comments (
            id {id},
            signature_id {integer} NOT NULL REFERENCES signatures(id),
            author TEXT NOT NULL, written_at TEXT NOT NULL, body TEXT NOT NULL))",
      "CREATE INDEX signature_comments_by_signature ON signature_comments(signature_id, id)",
      R"(CREATE TABLE signature_history (
            id {id},
            signature_id {integer} NOT NULL REFERENCES signatures(id),
            changed_at TEXT NOT NULL, changed_by TEXT NOT NULL, change TEXT NOT NULL,
            detail TEXT NOT NULL))",
      "CREATE INDEX signature_history_by_signature ON signature_history(signature_id, id)",
      // Where a user of the console is mailed, and whether about regressions.
      "ALTER TABLE users ADD COLUMN email TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE users ADD COLUMN regression_mail {integer} NOT NULL DEFAULT 0"}},
    {9,
     {// SQLite's search index only (PostgreSQL's trigger keeps its index as before, and the
      // step changes nothing there, so that both engines count alike). The store puts new incidents
      // into the index itself, after every other write of their transaction (text_index::index):
      // the index writes out what it holds as a segment of its own at each statement savepoint that
      // follows its first insert, and the incident's insert, its counts and the trigger each take
      // one, so that a batch went in as a segment per report, each to be merged again. Now a batch
      // is one segment, written at its commit.
      sqlite_only("DROP TRIGGER incidents_searched"),
      // The index merges its segments once 16 of a level are there rather than 4: a quarter
      // of the merging that every commit pays for, with lookups that read a few more segments.
      sqlite_only("INSERT INTO incident_search (incident_search, rank) VALUES ('automerge', 16)")}},
    {10,
     {// Counts the console reads instead of the incidents they count, so that a page costs the
      // same at a million incidents as at ten thousand: per signature and UTC day, the
      // incidents, those by Windows name, version and build, and those of each user (told by
      // the address, else the login, in any case). Triggers keep them in step with every
      // insert, change and delete of an incident; a count that reaches 0 goes. On PostgreSQL
      // each is kept in 16 rows (shards) chosen by the incident's number, so that posts of one
      // signature committing side by side add to rows of their own; on SQLite, whose commits
      // come one at a time, the shard is always 0.
      R"(CREATE TABLE incident_days (
            signature_id {integer} NOT NULL, day TEXT NOT NULL, shard {integer} NOT NULL,
            count {integer} NOT NULL, PRIMARY KEY (signature_id, day, shard)){without_rowid})",
      // SQLite: the counts beside the days, so that a day's total is read from this index alone.
      sqlite_only("CREATE INDEX incident_days_by_day ON incident_days(day, count)"),
      postgres_only("CREATE INDEX incident_days_by_day ON incident_days(day)"),
      R"(CREATE TABLE incident_platforms (
            signature_id {integer} NOT NULL, day TEXT NOT NULL, os_name TEXT NOT NULL,
            os_version TEXT NOT NULL, os_build TEXT NOT NULL, shard {integer} NOT NULL,
            count {integer} NOT NULL,
            PRIMARY KEY (signature_id, day, os_name, os_version, os_build, shard)){without_rowid})",
      R"(CREATE TABLE incident_users (
            signature_id {integer} NOT NULL, day TEXT NOT NULL, user_key TEXT NOT NULL,
            shard {integer} NOT NULL, count {integer} NOT NULL,
            PRIMARY KEY (signature_id, day, user_key, shard)){without_rowid})",
      "CREATE INDEX incident_users_by_user ON incident_users(signature_id, user_key, day)",
      // Each user's last day with an incident of the signature: the users of a window are
      // those whose last day is in it.
      R"(CREATE TABLE signature_users (
            signature_id {integer} NOT NULL, user_key TEXT NOT NULL, last_day TEXT NOT NULL,
            PRIMARY KEY (signature_id, user_key)){without_rowid})",
      "CREATE INDEX signature_users_by_day ON signature_users(signature_id, last_day)",
      // SQLite: one incident counted (`change` 1) or taken out (-1), in one place for every
      // trigger.
      sqlite_only(
          R"(CREATE VIEW incident_counting (signature_id, day, os_name, os_version, os_build,
            user_key, change) AS SELECT 0, '', '', '', '', '', 0 WHERE 0)"),
      sqlite_only(R"(CREATE TRIGGER incident_counted INSTEAD OF INSERT ON incident_counting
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
         END)"),
      sqlite_only(R"(CREATE TRIGGER incident_uncounted INSTEAD OF INSERT ON incident_counting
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
         END)"),
      sqlite_only(R"(CREATE TRIGGER incidents_counted AFTER INSERT ON incidents BEGIN
            INSERT INTO incident_counting VALUES (new.signature_id,
                substr(new.received_at, 1, 10), new.os_name, new.os_version, new.os_build,
                CASE WHEN new.user_email <> '' THEN 'e:' || lower(new.user_email)
                     WHEN new.user_login <> '' THEN 'l:' || lower(new.user_login) END, 1);
         END)"),
      sqlite_only(R"(CREATE TRIGGER incidents_uncounted AFTER DELETE ON incidents BEGIN
            INSERT INTO incident_counting VALUES (old.signature_id,
                substr(old.received_at, 1, 10), old.os_name, old.os_version, old.os_build,
                CASE WHEN old.user_email <> '' THEN 'e:' || lower(old.user_email)
                     WHEN old.user_login <> '' THEN 'l:' || lower(old.user_login) END, -1);
         END)"),
      sqlite_only(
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
         END)"),
      // The text the search index holds of each incident, as its triggers give it.
      sqlite_only(R"(CREATE VIEW incident_search_bodies (number, body) AS SELECT number,
            (SELECT signature FROM signatures WHERE id = i.signature_id) || char(10) ||
            i.user_email || char(10) || i.user_full_name || char(10) ||
            i.user_login || char(10) ||
            i.description || char(10) || i.user_notes || char(10) ||
            i.context || char(10) || i.report
            FROM incidents i)"),
      sqlite_only(R"(INSERT INTO incident_counting SELECT signature_id, substr(received_at, 1, 10),
            os_name, os_version, os_build,
            CASE WHEN user_email <> '' THEN 'e:' || lower(user_email)
                 WHEN user_login <> '' THEN 'l:' || lower(user_login) END, 1 FROM incidents)"),
      // PostgreSQL: the same counting, in one function that the trigger calls for the row
      // taken out and the row counted.
      postgres_only(R"(CREATE FUNCTION incident_counting(i incidents, change BIGINT) RETURNS void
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
         END $$)"),
      postgres_only(R"(CREATE FUNCTION incident_counted() RETURNS trigger LANGUAGE plpgsql AS $$
         BEGIN
            IF TG_OP <> 'INSERT' THEN
                PERFORM incident_counting(OLD, -1);
            END IF;
            IF TG_OP <> 'DELETE' THEN
                PERFORM incident_counting(NEW, 1);
            END IF;
            RETURN NULL;
         END $$)"),
      postgres_only(
          R"(CREATE TRIGGER incidents_counted AFTER INSERT OR DELETE OR UPDATE OF signature_id,
            received_at, os_name, os_version, os_build, user_email, user_login ON incidents
         FOR EACH ROW EXECUTE FUNCTION incident_counted())"),
      postgres_only(R"(INSERT INTO incident_days SELECT signature_id, substr(received_at, 1, 10),
            number % 16, COUNT(*) FROM incidents GROUP BY 1, 2, 3)"),
      postgres_only(
          R"(INSERT INTO incident_platforms SELECT signature_id, substr(received_at, 1, 10),
            os_name, os_version, os_build, number % 16, COUNT(*) FROM incidents
            GROUP BY 1, 2, 3, 4, 5, 6)"),
      postgres_only(R"(INSERT INTO incident_users SELECT signature_id, substr(received_at, 1, 10),
            CASE WHEN user_email <> '' THEN 'e:' || lower(user_email)
                 ELSE 'l:' || lower(user_login) END, number % 16, COUNT(*) FROM incidents
            WHERE user_email <> '' OR user_login <> '' GROUP BY 1, 2, 3, 4)"),
      postgres_only(
          R"(INSERT INTO signature_users SELECT signature_id, user_key, MAX(day) FROM incident_users
            GROUP BY 1, 2)")}},
    {11,
     {// Posts of one signature and day add to the same rows of the day counts, and each holds
      // them locked until its commit: counted at the commit, a post holds them for the commit
      // alone rather than also for the statements of its transaction that follow its insert,
      // and in 64 rows rather than 16, fewer posts committing at once meet in one. A change or
      // a delete still counts at once. The user's row is read before it is written, since every
      // post of the user would otherwise lock it until its commit. SQLite writes one
      // transaction at a time and has none of this.
      postgres_only(
          R"(CREATE OR REPLACE FUNCTION incident_counting(i incidents, change BIGINT) RETURNS void
         LANGUAGE plpgsql AS $$
         DECLARE
            d TEXT := substr(i.received_at, 1, 10);
            who TEXT := CASE WHEN i.user_email <> '' THEN 'e:' || lower(i.user_email)
                             WHEN i.user_login <> '' THEN 'l:' || lower(i.user_login) END;
            n BIGINT := i.number % 64;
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
            -- Read first, without a lock: the user's row is one that every post of the user
            -- would otherwise lock until its commit, and it changes once a day at most.
            IF who IS NOT NULL AND change > 0 AND NOT EXISTS (SELECT 1 FROM signature_users
                    WHERE signature_id = i.signature_id AND user_key = who AND last_day >= d) THEN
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
         END $$)"),
      postgres_only("DELETE FROM incident_days"), postgres_only("DELETE FROM incident_platforms"),
      postgres_only("DELETE FROM incident_users"),
      postgres_only(R"(INSERT INTO incident_days SELECT signature_id, substr(received_at, 1, 10),
            number % 64, COUNT(*) FROM incidents GROUP BY 1, 2, 3)"),
      postgres_only(
          R"(INSERT INTO incident_platforms SELECT signature_id, substr(received_at, 1, 10),
            os_name, os_version, os_build, number % 64, COUNT(*) FROM incidents
            GROUP BY 1, 2, 3, 4, 5, 6)"),
      postgres_only(R"(INSERT INTO incident_users SELECT signature_id, substr(received_at, 1, 10),
            CASE WHEN user_email <> '' THEN 'e:' || lower(user_email)
                 ELSE 'l:' || lower(user_login) END, number % 64, COUNT(*) FROM incidents
            WHERE user_email <> '' OR user_login <> '' GROUP BY 1, 2, 3, 4)"),
      postgres_only("DROP TRIGGER incidents_counted ON incidents"),
      postgres_only(R"(CREATE TRIGGER incidents_counted AFTER DELETE OR UPDATE OF signature_id,
            received_at, os_name, os_version, os_build, user_email, user_login ON incidents
         FOR EACH ROW EXECUTE FUNCTION incident_counted())"),
      postgres_only(R"(CREATE CONSTRAINT TRIGGER incidents_counted_at_commit AFTER INSERT ON
         incidents DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION
         incident_counted())")}},
    {12,
     {// The outbox holds what a mail is to tell, not its text: the mail layer writes the text when
      // it sends it. A notification names the status it tells and the request's signature and
      // incident; a regression the signature that came back, its incident and the version its
      // family was fixed in. The mails queued before are read back from their text.
      "ALTER TABLE outbox ADD COLUMN kind TEXT NOT NULL DEFAULT 'notification'",
      "ALTER TABLE outbox ADD COLUMN status TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE outbox ADD COLUMN signature_id {integer}",
      "ALTER TABLE outbox ADD COLUMN incident {integer} NOT NULL DEFAULT 0",
      "ALTER TABLE outbox ADD COLUMN fixed_in TEXT NOT NULL DEFAULT ''",
      "UPDATE outbox SET kind = 'regression' WHERE subject = "
      "'A fixed error came back in a newer version'",
      R"(UPDATE outbox SET status = CASE WHEN subject LIKE 'A fix is %' THEN 'fixed'
            ELSE 'resolved' END,
            signature_id = (SELECT n.signature_id FROM notifications n
                WHERE n.id = outbox.notification_id),
            incident = COALESCE((SELECT n.incident FROM notifications n
                WHERE n.id = outbox.notification_id), 0) WHERE kind = 'notification')",
      // A regression's text, as it was written: "...\nFixed in: F\nCame back in: V\nIncident: N
      // \nSignature: S\n\nThis is the only...", each value on its line.
      R"(UPDATE outbox SET fixed_in = substr(body, p.fixed + 11, p.back - p.fixed - 11),
            incident = CAST(substr(body, p.number + 11, p.name - p.number - 11) AS {integer}),
            signature_id = COALESCE((SELECT g.id FROM signatures g
                WHERE g.signature = substr(body, p.name + 12, p.ending - p.name - 12)),
                (SELECT i.signature_id FROM incidents i WHERE i.number =
                    CAST(substr(body, p.number + 11, p.name - p.number - 11) AS {integer})))
         FROM (SELECT id, {find}(body, {character}(10) || 'Fixed in: ') AS fixed,
                {find}(body, {character}(10) || 'Came back in: ') AS back,
                {find}(body, {character}(10) || 'Incident: ') AS number,
                {find}(body, {character}(10) || 'Signature: ') AS name,
                {find}(body, {character}(10) || {character}(10) || 'This is the only') AS ending
            FROM outbox WHERE kind = 'regression' AND body <> '') p WHERE p.id = outbox.id)",
      "ALTER TABLE outbox DROP COLUMN subject", "ALTER TABLE outbox DROP COLUMN body"}},
    {13,
     {// The index takes each incident's distinct pieces once, as the posting thread made them
      // (sqlite_trigrams::document), and keeps only which incidents hold a piece, not where in
      // them: a piece's list is read alone, never as part of a phrase (the search checks what
      // it finds against the text itself). The one writer then spends on an incident's index
      // a few hundred pieces where it took apart and placed thousands. PostgreSQL's trigram
      // index is its own.
      sqlite_only("DROP TABLE incident_search"),
      sqlite_only("CREATE VIRTUAL TABLE incident_search USING fts5(body, content='', "
                  "tokenize='site_pieces', detail=none)"),
      sqlite_only("INSERT INTO incident_search (incident_search, rank) VALUES ('automerge', 16)"),
      sqlite_only("DROP TRIGGER incidents_unsearched"),
      sqlite_only(R"(CREATE TRIGGER incidents_unsearched AFTER DELETE ON incidents BEGIN
            INSERT INTO incident_search (incident_search, rowid, body)
            VALUES ('delete', old.number, search_document(
                (SELECT signature FROM signatures WHERE id = old.signature_id) || char(10) ||
                old.user_email || char(10) || old.user_full_name || char(10) ||
                old.user_login || char(10) ||
                old.description || char(10) || old.user_notes || char(10) ||
                old.context || char(10) ||
                old.report));
         END)"),
      sqlite_only(sqlite_index_every_document)}},
    {14,
     {// Per signature and UTC hour ("YYYY-MM-DDTHH") beside the day counts: a window that starts
      // within a day counts its whole days, the whole hours before them, and only the incidents
      // of its first, partial hour one by one, whatever the time of day it is asked. Triggers
      // keep them in step with every insert, change and delete of an incident; a count that
      // reaches 0 goes. PostgreSQL keeps them as its day counts: in 64 rows per hour chosen by
      // the incident's number, a new incident counted at its commit.
      sqlite_only(R"(CREATE TABLE incident_hours (
            signature_id INTEGER NOT NULL, hour TEXT NOT NULL, count INTEGER NOT NULL,
            PRIMARY KEY (signature_id, hour)) WITHOUT ROWID)"),
      // The counts beside the hours, so that a window's partial day is read in one range of
      // the index alone: the rows of an hour lie all over the table.
      sqlite_only("CREATE INDEX incident_hours_by_hour ON incident_hours(hour, count)"),
      sqlite_only(R"(CREATE TRIGGER incidents_hour_counted AFTER INSERT ON incidents BEGIN
            INSERT INTO incident_hours VALUES (new.signature_id, substr(new.received_at, 1, 13),
                1) ON CONFLICT DO UPDATE SET count = count + 1;
         END)"),
      sqlite_only(R"(CREATE TRIGGER incidents_hour_uncounted AFTER DELETE ON incidents BEGIN
            UPDATE incident_hours SET count = count - 1 WHERE signature_id = old.signature_id
                AND hour = substr(old.received_at, 1, 13);
            DELETE FROM incident_hours WHERE signature_id = old.signature_id AND
                hour = substr(old.received_at, 1, 13) AND count = 0;
         END)"),
      sqlite_only(R"(CREATE TRIGGER incidents_hour_recounted AFTER UPDATE OF signature_id,
            received_at ON incidents BEGIN
            UPDATE incident_hours SET count = count - 1 WHERE signature_id = old.signature_id
                AND hour = substr(old.received_at, 1, 13);
            DELETE FROM incident_hours WHERE signature_id = old.signature_id AND
                hour = substr(old.received_at, 1, 13) AND count = 0;
            INSERT INTO incident_hours VALUES (new.signature_id, substr(new.received_at, 1, 13),
                1) ON CONFLICT DO UPDATE SET count = count + 1;
         END)"),
      sqlite_only(R"(INSERT INTO incident_hours SELECT signature_id, substr(received_at, 1, 13),
            COUNT(*) FROM incidents GROUP BY 1, 2)"),
      postgres_only(R"(CREATE TABLE incident_hours (
            signature_id BIGINT NOT NULL, hour TEXT NOT NULL, shard BIGINT NOT NULL,
            count BIGINT NOT NULL, PRIMARY KEY (signature_id, hour, shard)))"),
      postgres_only("CREATE INDEX incident_hours_by_hour ON incident_hours(hour) INCLUDE "
                    "(signature_id, count)"),
      postgres_only(R"(CREATE FUNCTION incident_hour_counting(i incidents, change BIGINT)
         RETURNS void LANGUAGE plpgsql AS $$
         DECLARE
            h TEXT := substr(i.received_at, 1, 13);
            n BIGINT := i.number % 64;
         BEGIN
            INSERT INTO incident_hours VALUES (i.signature_id, h, n, change)
                ON CONFLICT (signature_id, hour, shard) DO UPDATE
                SET count = incident_hours.count + EXCLUDED.count;
            IF change < 0 THEN
                DELETE FROM incident_hours WHERE signature_id = i.signature_id AND hour = h AND
                    shard = n AND count = 0;
            END IF;
         END $$)"),
      postgres_only(
          R"(CREATE FUNCTION incident_hour_counted() RETURNS trigger LANGUAGE plpgsql AS $$
         BEGIN
            IF TG_OP <> 'INSERT' THEN
                PERFORM incident_hour_counting(OLD, -1);
            END IF;
            IF TG_OP <> 'DELETE' THEN
                PERFORM incident_hour_counting(NEW, 1);
            END IF;
            RETURN NULL;
         END $$)"),
      postgres_only(R"(CREATE TRIGGER incidents_hour_counted AFTER DELETE OR UPDATE OF
            signature_id, received_at ON incidents
         FOR EACH ROW EXECUTE FUNCTION incident_hour_counted())"),
      postgres_only(R"(CREATE CONSTRAINT TRIGGER incidents_hour_counted_at_commit AFTER INSERT ON
         incidents DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION
         incident_hour_counted())"),
      postgres_only(R"(INSERT INTO incident_hours SELECT signature_id, substr(received_at, 1, 13),
            number % 64, COUNT(*) FROM incidents GROUP BY 1, 2, 3)")}},
};

// `sql` in `engine`'s words.
std::string in_words_of(sql_engine engine, std::string_view sql) {
    std::string said;
    while (true) {
        const std::size_t open = sql.find('{');
        said += sql.substr(0, open);
        if (open == std::string_view::npos)
            return said;
        const std::size_t close = sql.find('}', open);
        const std::string_view word = sql.substr(open, close - open + 1);
        const auto found = std::find_if(std::begin(engine_words), std::end(engine_words),
                                        [&](const engine_word& w) { return w.word == word; });
        if (close == std::string_view::npos || found == std::end(engine_words))
            throw std::logic_error("the schema has no engine word " + std::string(word));
        said += engine == sql_engine::sqlite ? found->sqlite : found->postgres;
        sql.remove_prefix(close + 1);
    }
}

std::vector<schema_step> steps_of(sql_engine engine) {
    std::vector<schema_step> steps;
    for (const schema_step_source& source : schema_source) {
        schema_step& step = steps.emplace_back(schema_step{source.version, {}});
        for (const schema_statement& statement : source.statements)
            if (!statement.only || *statement.only == engine)
                step.statements.push_back(in_words_of(engine, statement.sql));
    }
    return steps;
}

} // namespace

const std::vector<schema_step>& schema_steps(sql_engine engine) {
    static const std::vector<schema_step> sqlite = steps_of(sql_engine::sqlite);
    static const std::vector<schema_step> postgres = steps_of(sql_engine::postgres);
    return engine == sql_engine::sqlite ? sqlite : postgres;
}

} // namespace tarquel::site
