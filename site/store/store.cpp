/*
 * Turns the site's operations into numbered-parameter SQL, run through one database object, and
 * turns rows back into structs by column position, so a select list and its reader must change
 * together. Times and days are text compared as text, and an empty string stands for "not set". A
 * posted report flows from record_incident through insert_incident into signatures, incidents,
 * families and counts. A saved diagnosis or a regression puts mail into the outbox, which the
 * claim and result methods then work through. Deletions pass through forget_deleted, which sets
 * the counts right again. Most multi-step changes run inside one transact() body.
 */
#include "site/store/store.h"

#include "site/logic/shortened_text.h"
#include "site/logic/email_address.h"
#include "site/logic/regression_mail.h"
#include "site/logic/version_order.h"
#include "site/logic/web_address.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tarquel::site {

namespace {

// The texts of a report as incident_of reads them, in its order.
constexpr const char* report_texts[] = {
    "i.description", "i.context",      "i.dll_versions", "i.os_name",        "i.os_version",
    "i.os_build",    "i.user_login",   "i.report",       "i.user_full_name", "i.user_email",
    "i.user_notes",  "i.proxy_server", "i.proxy_port"};

// The columns incident_of reads; with `characters`, each text of the report cut in the engine to
// one character more than that (so that a cut shows), and incident_of shortens it.
std::string incident_columns(std::size_t characters = 0) {
    // These twelve columns are read by incident_of as positions 0 to 11, the thirteen report texts
    // follow as 12 to 24, and the two proxy flags close the list as 25 and 26. A column added here
    // moves everything after it, so the numbers in incident_of have to move too.
    std::string columns = "i.number, i.signature_id, s.signature, i.received_at, i.address, "
                          "s.project, s.version, s.module, s.routine, s.line, s.error_number, "
                          "i.is_refresh";
    // With `characters` 200 a text is selected as substr(i.report, 1, 201): a result of 201
    // characters tells the reader that something was cut off, one of 200 or fewer that the text is
    // whole. Zero selects the full text.
    for (const char* text : report_texts)
        columns += characters == 0 ? std::string(", ") + text
                                   : std::string(", substr(") + text + ", 1, " +
                                         std::to_string(characters + 1) + ")";
    return columns + ", i.use_proxy, i.custom_proxy";
}

// Reads a row selected with incident_columns. `characters` must be the value given there: with 0
// here and 200 there, a long text would come out as 201 characters with nothing to show that it
// was cut.
stored_incident incident_of(const sql_row& row, std::size_t characters = 0) {
    stored_incident incident;
    incident.number = row.integer(0);
    incident.signature_id = row.integer(1);
    incident.signature = row.text(2);
    incident.received_at = row.text(3);
    incident.address = row.text(4);
    incident_report& r = incident.report;
    r.signature = {row.text(5),
                   row.text(6),
                   row.text(7),
                   row.text(8),
                   static_cast<std::int32_t>(row.integer(9)),
                   static_cast<std::int32_t>(row.integer(10))};
    r.is_refresh = row.integer(11) != 0;
    // The order must be that of report_texts, since the i-th pointer takes column 12 + i. The
    // static_assert below compares the two lengths and would not notice two entries that changed
    // places, which would swap the fields silently.
    std::string* texts[] = {&r.description,    &r.context,    &r.dll_versions, &r.os_name,
                            &r.os_version,     &r.os_build,   &r.user_login,   &r.report,
                            &r.user_full_name, &r.user_email, &r.user_notes,   &r.proxy_server,
                            &r.proxy_port};
    static_assert(std::size(texts) == std::size(report_texts));
    for (std::size_t i = 0; i < std::size(texts); ++i)
        *texts[i] = characters == 0 ? row.text(12 + i) : shortened(row.text(12 + i), characters);
    r.use_proxy = row.integer(25) != 0;
    r.custom_proxy = row.integer(26) != 0;
    return incident;
}

// The family `f` of the signature `s`.
const std::string family_of_s =
    "f.project = s.project AND f.module = s.module AND f.routine = s.routine AND "
    "f.line = s.line AND f.error_number = s.error_number";

// Twenty-two columns, read by signature_of as positions 0 to 21. The aliases last_seen and total
// are also used by name, as sort keys and in the sums of family_page. The string is put together
// at start-up from family_of_s, which therefore has to be defined above it. COALESCE gives a
// signature without count rows, or a family without marks, an empty text or 0 instead of NULL.
const std::string signature_columns =
    "s.id, s.signature, s.project, s.version, s.module, s.routine, s.line, s.error_number, "
    "s.first_seen, COALESCE((SELECT MAX(c.last_seen) FROM signature_counts c "
    "WHERE c.signature_id = s.id), '') AS last_seen, COALESCE((SELECT CAST(SUM(c.count) AS BIGINT) "
    "FROM signature_counts c WHERE c.signature_id = s.id), 0) AS total, "
    "s.status, s.fix_url, s.action, s.diagnosed_at, s.diagnosed_by, s.default_language, "
    "(SELECT COUNT(*) FROM notifications n WHERE n.signature_id = s.id), "
    "COALESCE((SELECT f.fixed_in FROM families f WHERE " +
    family_of_s +
    "), ''), "
    "COALESCE((SELECT f.regressed_in FROM families f WHERE " +
    family_of_s +
    "), ''), "
    "COALESCE((SELECT u.name FROM users u WHERE u.id = s.assigned_to), ''), s.bug_url";

// A signature's count is kept in this many rows, each post adding to the one of its incident's
// number: the posts in flight at once have numbers in a row from one sequence, so they add to rows
// of their own rather than all waiting for one row's lock through each other's commits.
constexpr std::int64_t count_shards = 64;

// Reads the first 22 columns and ignores what follows, so a query may add columns of its own
// behind signature_columns, as signatures_counted does. The `recent` and `before` counts are left
// for the caller to fill in.
signature_summary signature_of(const sql_row& row) {
    signature_summary s;
    s.id = row.integer(0);
    s.signature = row.text(1);
    s.parts = {row.text(2),
               row.text(3),
               row.text(4),
               row.text(5),
               static_cast<std::int32_t>(row.integer(6)),
               static_cast<std::int32_t>(row.integer(7))};
    s.first_seen = row.text(8);
    s.last_seen = row.text(9);
    s.incidents = row.integer(10);
    s.answer = {row.text(11), row.text(12), row.text(13), row.text(14), row.text(15), row.text(16)};
    s.notifications = row.integer(17);
    s.fixed_in = row.text(18);
    s.regressed_in = row.text(19);
    s.assignee = row.text(20);
    s.bug_url = row.text(21);
    return s;
}

// The positions follow notification_select: the request, its signature's id and text, the address,
// the incident, the time asked, and the status last mailed.
notification_request notification_of(const sql_row& row) {
    return {row.integer(0), row.integer(1), row.text(2), row.text(3),
            row.integer(4), row.text(5),    row.text(6)};
}

// Reads a row of mail_columns, in that order. Both the listing of the outbox and the RETURNING of
// claim_due_mail use that list, so a change to it reaches the two at once.
outgoing_mail mail_of(const sql_row& row) {
    return {row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4),
            row.integer(5), row.text(6), row.text(7), row.text(8), row.text(9)};
}

constexpr const char* mail_columns =
    "id, recipient, subject, body, queued_at, attempts, next_attempt_at, sent_at, failed_at, "
    "last_error";

// Truth values are bound and stored as the integers 1 and 0; the row readers turn them back with
// `!= 0`, and some statements compare the parameter with 1.
std::int64_t flag(bool value) { return value ? 1 : 0; }

// The requests whose incident is gone (deleted, or past the retention).
constexpr const char* orphaned_requests = "SELECT n.id FROM notifications n WHERE NOT EXISTS "
                                          "(SELECT 1 FROM incidents i WHERE i.number = n.incident)";

// "%text%" with the pattern characters of `text` taken literally (escape character "!").
std::string like_pattern(std::string_view text) {
    // For example "50%_a" becomes "%50!%!_a%". An empty text becomes "%%", which matches every
    // text, so an empty search lists everything. The pattern means this only in a LIKE that
    // carries ESCAPE '!'.
    std::string pattern = "%";
    for (const char c : text) {
        // The escape character itself needs escaping too: a lone "!" from the user would otherwise
        // take the special meaning away from whatever follows it, even from the closing "%".
        if (c == '%' || c == '_' || c == '!')
            pattern += '!';
        pattern += c;
    }
    return pattern + "%";
}

// The conditions of a signature's incidents that an incident_filter lets through, on the
// parameters of filter_parameters: one statement for every filter, an empty value turns its
// condition off.
constexpr const char* filtered_incidents =
    "i.signature_id = $1 "
    "AND ($2 = '' OR i.os_version = $2 OR i.os_build = $2) "
    "AND ($3 = '' OR lower(i.os_name) LIKE lower($4) ESCAPE '!') "
    "AND ($5 = '' OR substr(i.received_at, 1, 10) >= $5) "
    "AND ($6 = '' OR substr(i.received_at, 1, 10) <= $6) "
    "AND ($7 = '' OR lower(i.user_notes) LIKE lower($8) ESCAPE '!' "
    "OR lower(i.description) LIKE lower($8) ESCAPE '!' "
    "OR lower(i.context) LIKE lower($8) ESCAPE '!')";

// Gives the eight values of filtered_incidents in the order $1 to $8. The platform and the text go
// in twice, raw and as a pattern: the raw one is what the statement tests for emptiness, because a
// pattern is at least "%%" and so never empty. The day limits compare the first ten characters of
// the time, which makes both `from` and `to` inclusive.
std::vector<sql_value> filter_parameters(std::int64_t signature_id, const incident_filter& f) {
    return {signature_id, f.version, f.platform, like_pattern(f.platform),
            f.from,       f.to,      f.text,     like_pattern(f.text)};
}

constexpr const char* notification_select =
    "SELECT n.id, n.signature_id, s.signature, n.email, n.incident, n.requested_at, "
    "n.notified_status FROM notifications n JOIN signatures s ON s.id = n.signature_id";

// `text` as searched: long enough for the engines' indexes of pieces of three characters.
const std::string& searched(const std::string& text) {
    // Counts characters and not bytes: in UTF-8 every byte of the form 10xxxxxx continues a
    // character, so it is left out. "aé" is three bytes but two characters. The function returns
    // its own argument by reference, so the caller's string has to live as long as the result is
    // used.
    std::size_t characters = 0;
    for (const char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters < shortest_search)
        throw std::invalid_argument("a search takes at least " + std::to_string(shortest_search) +
                                    " characters");
    return text;
}

// The first whole UTC day at or after the time `since` (YYYY-MM-DD): the day counts of the
// schema count from it, and the incidents before it from `since` on are counted one by one.
std::string first_whole_day(const std::string& since) {
    // For example "2024-05-01T00:00:00Z" gives "2024-05-01", since that day lies wholly within the
    // span, while "2024-05-01T08:30:00Z" gives "2024-05-02". The %15s leaves room for the
    // terminating zero in `tail`.
    int year = 0;
    unsigned month = 0, day = 0;
    char tail[16] = {};
    if (std::sscanf(since.c_str(), "%4d-%2u-%2uT%15s", &year, &month, &day, tail) != 4)
        return since; // no time of the store's form: all of it is counted one by one
    std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                     std::chrono::day{day}};
    // The step to the next day goes through sys_days, a plain count of days, so that month and
    // year ends carry over: from 2024-12-31 it leads to 2025-01-01. Adding 1 to the day field
    // would give a 32nd.
    if (std::string_view(tail) != "00:00:00Z")
        date = std::chrono::sys_days(date) + std::chrono::days(1);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// The first whole UTC hour at or after the time `since` (YYYY-MM-DDTHH): the hour counts of the
// schema count from it to the first whole day, and the incidents before it from `since` on are
// counted one by one.
std::string first_whole_hour(const std::string& since) {
    // For example "2024-05-01T08:30:00Z" gives "2024-05-01T09", "2024-05-01T08:00:00Z" gives
    // "2024-05-01T08", and "2024-05-01T23:10:00Z" gives "2024-05-02T00". The minutes and seconds
    // stay together in `tail`, because all that matters is whether they are zero.
    int year = 0;
    unsigned month = 0, day = 0, hour = 0;
    char tail[16] = {};
    if (std::sscanf(since.c_str(), "%4d-%2u-%2uT%2u:%15s", &year, &month, &day, &hour, tail) != 5)
        return since; // no time of the store's form: as first_whole_day
    std::chrono::sys_time<std::chrono::hours> time =
        std::chrono::sys_days(std::chrono::year_month_day{
            std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}) +
        std::chrono::hours(hour);
    if (std::string_view(tail) != "00:00Z")
        time += std::chrono::hours(1);
    // The time is split again after the rounding, so that an hour pushed past 23 shows as hour 00
    // of the next day. The difference to midnight is therefore between 0 and 23.
    const std::chrono::sys_days midnight = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{midnight};
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>((time - midnight).count()));
    return text;
}

// The incidents of signature `s` received at the time `since` or later, where `day` is its
// first_whole_day and `partial` the name of its partial_counts: the day counts from that day on,
// and the partial day's.
std::string counted_since(const std::string& day, const std::string& partial) {
    // `day` and `partial` are pieces of SQL, a parameter such as "$4" and a joined table's name,
    // not values. The COALESCE around the partial count is needed because the table is
    // left-joined: a signature with nothing in the partial day has no row there, and NULL would
    // swallow the whole sum.
    return "CAST(COALESCE((SELECT SUM(d.count) FROM incident_days d WHERE d.signature_id = s.id "
           "AND d.day >= " +
           day + "), 0) + COALESCE(" + partial + ".count, 0) AS BIGINT)";
}

// Per signature, the incidents from the time `since` to `day`, its first_whole_day, where `hour`
// is its first_whole_hour: the hour counts from that hour to the day, and the incidents from
// `since` to the hour. Read for all signatures at once, in the order of the hours, rather than
// looked up for each signature: a look-up in each of the large tables per signature is what
// grows with the store.
std::string partial_counts(const std::string& since, const std::string& hour,
                           const std::string& day) {
    // With `since` 2024-05-01T08:30:00Z the incidents up to 09:00 are counted singly, hours 09 to
    // 23 come from incident_hours, and days from 2024-05-02 on are left to counted_since. The
    // spans meet without gap or overlap because a text sorts before any longer text that begins
    // with it: "2024-05-01T23" is below "2024-05-02", and "2024-05-02T00" is not.
    return "(SELECT signature_id, SUM(count) AS count FROM (SELECT signature_id, count FROM "
           "incident_hours WHERE hour >= " +
           hour + " AND hour < " + day +
           " UNION ALL SELECT signature_id, 1 FROM incidents WHERE received_at >= " + since +
           " AND received_at < " + hour + ") partial GROUP BY signature_id)";
}

// The signatures whose `Id` holds $3, with their incidents since $1 (`recent`) and from $2 to
// $1 (`earlier`); $4 and $5 are the first whole days of $1 and $2, $6 and $7 their first whole
// hours.
const std::string signatures_counted =
    "SELECT c.*, c.since_before - c.recent AS earlier FROM (SELECT " + signature_columns + ", " +
    counted_since("$4", "recent_part") + " AS recent, " + counted_since("$5", "before_part") +
    " AS since_before FROM signatures s LEFT JOIN " + partial_counts("$1", "$6", "$4") +
    " recent_part ON recent_part.signature_id = s.id LEFT JOIN " +
    partial_counts("$2", "$7", "$5") +
    " before_part ON before_part.signature_id = s.id WHERE lower(s.signature) LIKE lower($3) "
    "ESCAPE '!') c";

// The seven values have to stand in the order signatures_counted numbers them. `before_since` is
// meant to be the earlier of the two times: `earlier` is the count since $2 less the count since
// $1, so 10 and 4 give 6, and times passed the wrong way round would give a negative number.
std::vector<sql_value> counted_parameters(const std::string& since, const std::string& before_since,
                                          const std::string& text) {
    return {since,
            before_since,
            like_pattern(text),
            first_whole_day(since),
            first_whole_day(before_since),
            first_whole_hour(since),
            first_whole_hour(before_since)};
}

// The names are column aliases which both signatures_counted and the grouped select of family_page
// provide; an order added here needs its alias in both. They go into the query as a column name
// and not as a parameter, which is why they are fixed literals chosen from the enum.
const char* order_key(signature_order order) {
    switch (order) {
    case signature_order::total:
        return "total";
    case signature_order::first_seen:
        return "first_seen";
    case signature_order::last_seen:
        return "last_seen";
    case signature_order::window:
        break;
    }
    // Reached for the window order, and for a value outside the enum as well, which the switch
    // lets through.
    return "recent";
}

// Leaves out the version: the same project, module, routine, line and error number in different
// versions make one family. The queries on families number these values $1 to $5 in this order.
std::vector<sql_value> family_parameters(const error_signature& s) {
    return {s.project, s.module, s.routine, std::int64_t{s.line}, std::int64_t{s.error_number}};
}

// The comparison is exact and takes case into account. Of these four, "resolved" and "fixed" make
// save_diagnosis write to the people who asked, and "fixed" also marks the family.
bool is_diagnosis_status(std::string_view status) {
    return status == "new" || status == "investigating" || status == "resolved" ||
           status == "fixed";
}

// Why staff's diagnosis cannot be saved, in one line; empty when it can.
std::string diagnosis_refusal(const diagnosis& answer) {
    // The checks stop at the first refusal, so a diagnosis with several faults reports one at a
    // time. An empty fix address and an empty action are accepted as "none given".
    if (!is_diagnosis_status(answer.status))
        return "the status is new, investigating, resolved or fixed";
    if (!answer.fix_url.empty() && !is_web_address(answer.fix_url))
        return "the fix address is an http:// or https:// address";
    if (answer.action != "" && answer.action != "Retry" && answer.action != "Restart")
        return "the action is none, Retry or Restart";
    return {};
}

// account_of_row reads these by position. accounts() writes the same list out itself, with an
// empty text in the place of the password hash, so a column added here has to be added there as
// well.
constexpr const char* account_columns =
    "id, name, password_hash, created_at, administrator, disabled_at, email, regression_mail";

// `disabled_at` is a time and not a flag: empty means that the account is active. The other two
// truth values are integers in the table.
account account_of_row(const sql_row& row) {
    return {row.integer(0),      row.text(1), row.text(2), row.text(3),
            row.integer(4) != 0, row.text(5), row.text(6), row.integer(7) != 0};
}

} // namespace

// Callers of record_incident waiting for their report's commit, oldest first. The oldest one
// commits: it takes the reports waiting (up to max_batch) into one transaction, hands each its
// outcome and leaves; the next oldest then commits those that came in the meantime. Each waiter
// is woken on its own, so a commit wakes only the callers it answered and the next to commit.
struct store::commit_queue {
    // One waiting call of record_incident. It lives on that caller's stack, so nobody may touch it
    // once its caller has seen `done` and returned; that is why `done` is set and read under the
    // queue's lock.
    struct waiter {
        report_to_record report;
        std::chrono::steady_clock::time_point arrived;
        record_outcome outcome;
        bool done = false;
        std::condition_variable woken;
    };
    // Bounds how much one transaction takes on. If 100 callers are waiting when a commit ends, the
    // next one takes 64 of them and the one after it the remaining 36, plus those that have come
    // since.
    static constexpr std::size_t max_batch = 64;

    std::mutex lock;
    // The pointers are not owned. The reports being committed stay at the front until their
    // outcomes are handed out, so no newcomer can become the front meanwhile, and so one caller at
    // a time commits.
    std::deque<waiter*> waiting;
};

// A read-only store checks the schema and changes nothing; any other use brings the schema up to
// the last step this program knows. The error types differ on purpose in the read-only case:
// invalid_argument for a store without a schema or with an older one, database_error for one that
// is too new or cannot be asked.
store::store(std::unique_ptr<database> engine, store_use use)
    : db_(std::move(engine)), queue_(std::make_unique<commit_queue>()) {
    const auto& steps = db_->schema();
    if (use == store_use::read_only) {
        std::int64_t current = 0;
        db_->query("SELECT 1"); // a store that cannot be reached fails as such, not as empty
        try {
            // Without a schema_version table this query fails. As the query before it has shown
            // that the store answers, the failure is taken to mean that there is no schema.
            current = db_->query("SELECT MAX(version) FROM schema_version").at(0).integer(0);
        } catch (const database_error& e) {
            throw std::invalid_argument(std::string("it holds no schema of tarquel-site (") +
                                        e.what() + ")");
        }
        if (current == 0)
            throw std::invalid_argument("it holds no schema of tarquel-site");
        if (!steps.empty() && current > steps.back().version)
            throw database_error("the database was written by a newer version of the site");
        if (!steps.empty() && current < steps.back().version)
            throw std::invalid_argument("its schema is of an older version: bring it to this "
                                        "one with tarquel-site migrate first");
        return;
    }
    // The steps and their version rows share one transaction, so a failing statement leaves
    // neither a version row nor an exception swallowed. The version is read after lock_schema(),
    // so that a program started at the same moment decides on what the first one left and does not
    // repeat its steps.
    db_->transact([&] {
        db_->lock_schema();
        db_->query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const auto rows = db_->query("SELECT MAX(version) FROM schema_version");
        const std::int64_t current = rows.empty() ? 0 : rows[0].integer(0);
        const auto& steps = db_->schema();
        const int built_for = steps.empty() ? 0 : steps.back().version;
        if (current > built_for)
            throw database_error("the schema is at version " + std::to_string(current) +
                                 ", newer than this program's " + std::to_string(built_for) +
                                 ": a newer version of the site migrated it; run that version");
        // Keeps the versions before and after: a store found at 3 by a program built for 7 gives
        // {3, 7}, and equal numbers mean that there was nothing to do.
        migration_ = {static_cast<int>(current), std::max(built_for, static_cast<int>(current))};
        // The steps run in the order listed, and the last one is taken for the highest version, so
        // new steps belong at the end with a rising number. Each step adds a row of its own, which
        // is why the current version is read as the MAX of the table.
        for (const schema_step& step : steps) {
            if (step.version <= current)
                continue;
            for (const std::string_view statement : step.statements)
                db_->query(statement);
            db_->query("INSERT INTO schema_version (version) VALUES ($1)",
                       {std::int64_t{step.version}});
        }
    });
}

// Defaulted here and not where the class is declared, because destroying the unique_ptr to
// commit_queue needs the complete type, which is defined just above.
store::store(store&&) noexcept = default;
store::~store() = default;

// Stores one report and returns when it is committed, or throws what stopped it. Engines that can
// commit several transactions at once give each report its own; for the others, callers that
// arrive together share a transaction through the queue.
recorded_incident store::record_incident(const incident_report& report, const std::string& address,
                                         const std::string& now,
                                         std::span<const language_range> languages) {
    // Here no caller would gain from sharing a commit, so the queue is passed by. The index entry
    // is written in the same transaction as the incident, and the result is taken over last, once
    // both have worked.
    if (!db_->commits_one_at_a_time()) {
        const report_to_record one{report, address, now, languages};
        recorded_incident recorded;
        db_->transact([&] {
            const record_outcome outcome{insert_incident(one), {}};
            index_incidents(std::span(&one, 1), std::span(&outcome, 1));
            recorded = outcome.recorded;
        });
        return recorded;
    }
    commit_queue& queue = *queue_;
    commit_queue::waiter mine{
        {report, address, now, languages}, std::chrono::steady_clock::now(), {}, false, {}};
    std::unique_lock lock(queue.lock);
    queue.waiting.push_back(&mine);
    // A caller wakes for one of two reasons: somebody has committed its report, or it has become
    // the oldest and has to commit. The condition is tested before sleeping too, so a caller that
    // finds the queue empty goes straight on.
    mine.woken.wait(lock, [&] { return mine.done || queue.waiting.front() == &mine; });
    if (!mine.done) {
        // Nothing here may leave the batch's waiters waiting: a failure of any kind becomes the
        // outcome of each.
        const std::size_t count = std::min(queue.waiting.size(), commit_queue::max_batch);
        std::vector<record_outcome> outcomes;
        std::exception_ptr failure;
        try {
            std::vector<report_to_record> reports;
            reports.reserve(count);
            // The reports are gathered while the lock is held, since the deque may be changed by
            // arriving callers as soon as it is released.
            for (std::size_t i = 0; i < count; ++i)
                reports.push_back(queue.waiting[i]->report);
            // The lock is let go for the commit itself, so that other callers can queue up during
            // it and form the next batch. They append at the back and the caller at the front is
            // the one that removes, so the first `count` entries are still the same ones
            // afterwards.
            lock.unlock();
            // The oldest report of the batch is this caller's: the batch's wait ends with its.
            outcomes = record_incidents(reports, mine.arrived);
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure while the reports were gathered arrives here with the lock still held, one
        // during the commit without it. Locking a unique_lock that already owns its mutex throws,
        // and that would leave the batch waiting.
        if (!lock.owns_lock())
            lock.lock();
        // Woken under the lock: a waiter told it is done may return at once, and its waiter
        // lives on its stack.
        for (std::size_t i = 0; i < count; ++i) {
            commit_queue::waiter& w = *queue.waiting[i];
            // outcomes[i] belongs to the i-th waiter, as the reports were taken in queue order.
            // This caller is waiter 0 and gets its own outcome in the same loop. After a failure
            // `outcomes` may be empty, so it is not read then.
            w.outcome = failure ? record_outcome{{}, failure} : std::move(outcomes[i]);
            w.done = true;
            w.woken.notify_one();
        }
        // The entries go before the lock is released: the callers just told will return, and their
        // waiters with them. The new front has to be woken explicitly, because its condition
        // became true through this removal and nothing else would tell it.
        queue.waiting.erase(queue.waiting.begin(), queue.waiting.begin() + count);
        if (!queue.waiting.empty())
            queue.waiting.front()->woken.notify_one();
    }
    // An error is raised in the thread of the caller whose report it concerns, also when another
    // thread did the commit.
    if (mine.outcome.error)
        std::rethrow_exception(mine.outcome.error);
    return mine.outcome.recorded;
}

std::vector<record_outcome>
store::record_incidents(std::span<const report_to_record> reports,
                        std::chrono::steady_clock::time_point waiting_since) {
    // Returns one outcome per report in the order given, with a report's failure inside its
    // outcome. The whole batch is tried first; the loop at the end serves a single report, or a
    // batch that failed for another reason than an unavailable database.
    std::vector<record_outcome> outcomes(reports.size());
    if (reports.size() > 1) {
        // No savepoint per report: each one makes SQLite's full-text index write the terms it
        // holds so far as a segment of their own, which then have to be merged, and that costs
        // more than the reports' rows. A report the engine refuses is rare; then the batch is
        // rolled back and each report tried alone below, which leaves the others kept just the
        // same.
        try {
            // All rows are inserted before any is indexed, since index_incidents needs the numbers
            // that the inserts gave out. `waiting_since` goes to transact() so that the time
            // already spent in the queue counts.
            db_->transact(
                [&] {
                    for (std::size_t i = 0; i < reports.size(); ++i)
                        outcomes[i] = {insert_incident(reports[i]), {}};
                    index_incidents(reports, outcomes);
                },
                waiting_since);
            return outcomes;
        } catch (const database_unavailable&) {
            // Each report alone would wait as long again for the same lock.
            std::fill(outcomes.begin(), outcomes.end(),
                      record_outcome{{}, std::current_exception()});
            return outcomes;
        } catch (...) {
            // Nothing of the transaction is kept.
        }
    }
    // If one of 64 reports is refused, the 63 others are stored here in transactions of their own,
    // and the refused one fails again alone and keeps its error.
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // The failed batch may have left numbers and answers in the outcomes that were rolled back
        // with it; they must not reach a caller.
        outcomes[i] = {};
        try {
            db_->transact(
                [&] {
                    outcomes[i].recorded = insert_incident(reports[i]);
                    index_incidents(reports.subspan(i, 1), std::span(outcomes).subspan(i, 1));
                },
                waiting_since);
        } catch (...) {
            outcomes[i].error = std::current_exception();
        }
    }
    return outcomes;
}

// Writes one report's rows and works out the answer for its sender. It expects to run inside the
// caller's transaction, because the signature, the incident, a regression mark with its mails, and
// the count belong together. The incident's number is needed by the later steps, so that insert
// comes before them.
recorded_incident store::insert_incident(const report_to_record& r) {
    const incident_report& report = r.report;
    const std::string& now = r.now;
    const std::string& address = r.address;
    recorded_incident recorded;
    const error_signature& s = report.signature;
    // The post that makes the signature is its first; one that meets another post's making
    // waits for its commit and then finds the signature there.
    constexpr const char* known = "SELECT id, status, fix_url, action, default_language FROM "
                                  "signatures WHERE signature = $1";
    const std::string name = signature_id(s);
    auto signature = db_->query(known, {name});
    // `repeat` says that the signature was there before this report. It decides whether an article
    // is looked up, and it is set again below when another post turns out to have been faster.
    recorded.repeat = !signature.empty();
    if (signature.empty()) {
        signature = db_->query(
            "INSERT INTO signatures (signature, project, version, module, routine, line, "
            "error_number, first_seen) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
            "ON CONFLICT (signature) DO NOTHING RETURNING id, status, fix_url, action, "
            "default_language",
            {name, s.project, s.version, s.module, s.routine, std::int64_t{s.line},
             std::int64_t{s.error_number}, now});
        // ON CONFLICT DO NOTHING returns no row when the signature already exists, so an empty
        // result means that another post made it between the first look and the insert.
        if (signature.empty()) {
            recorded.repeat = true;
            signature = db_->query(known, {name});
        }
    }
    const sql_row& row = signature.at(0);
    // The answer is the signature's current diagnosis. For a signature just made it comes from
    // RETURNING and so holds the defaults of the table.
    recorded.answer.status = row.text(1);
    recorded.answer.fix_url = row.text(2);
    recorded.answer.action = row.text(3);
    recorded.answer.default_language = row.text(4);
    // A signature made by this post has no article yet.
    if (recorded.repeat)
        recorded.article_page = article_for(row.integer(0), row.text(4), r.languages);
    const auto incident = db_->query(
        "INSERT INTO incidents (signature_id, received_at, address, is_refresh, description, "
        "context, dll_versions, os_name, os_version, os_build, user_login, report, "
        "user_full_name, user_email, user_notes, proxy_server, proxy_port, use_proxy, "
        "custom_proxy) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, "
        "$15, $16, $17, $18, $19) RETURNING number",
        {row.integer(0), now, address, flag(report.is_refresh), report.description, report.context,
         report.dll_versions, report.os_name, report.os_version, report.os_build, report.user_login,
         report.report, report.user_full_name, report.user_email, report.user_notes,
         report.proxy_server, report.proxy_port, flag(report.use_proxy),
         flag(report.custom_proxy)});
    // The number picks the count's shard, names the incident in a regression mail, and is what
    // index_incidents files the texts under. The family query that follows finds families that are
    // fixed and not yet marked, so later incidents of a regressed family send no further mail.
    recorded.number = incident.at(0).integer(0);
    // The first incident of a version above the one its family was fixed in marks a regression.
    const auto family = db_->query("SELECT id, fixed_in FROM families WHERE project = $1 AND "
                                   "module = $2 AND routine = $3 AND line = $4 AND "
                                   "error_number = $5 AND fixed_in <> '' AND regressed_in = ''",
                                   family_parameters(s));
    // Of incidents that meet at once, the one whose update finds the family unmarked mails.
    if (!family.empty() && compare_versions(s.version, family[0].text(1)) > 0 &&
        !db_->query("UPDATE families SET regressed_in = $2, regressed_at = $3, "
                    "regressed_incident = $4 WHERE id = $1 AND regressed_in = '' RETURNING id",
                    {family[0].integer(0), s.version, now, recorded.number})
             .empty())
        queue_regression_mail(s, family[0].text(1), recorded.number, now);
    // Incident 130 goes to shard 130 % 64 = 2; forget_deleted takes it off again by the same rule,
    // so the number of shards cannot change without recounting. `last_seen` moves forward only,
    // because posts need not commit in the order of their times.
    db_->query("INSERT INTO signature_counts (signature_id, shard, count, last_seen) "
               "VALUES ($1, $2, 1, $3) ON CONFLICT (signature_id, shard) DO UPDATE SET "
               "count = signature_counts.count + 1, last_seen = CASE WHEN "
               "signature_counts.last_seen < $3 THEN $3 ELSE signature_counts.last_seen END",
               {row.integer(0), recorded.number % count_shards, now});
    return recorded;
}

// Hands the texts of incidents just inserted to the engine's search index, in the same
// transaction. `reports` and `outcomes` run in step, the latter giving the numbers. An engine that
// names no index statement needs nothing done here.
void store::index_incidents(std::span<const report_to_record> reports,
                            std::span<const record_outcome> outcomes) {
    const text_index search = db_->incident_index();
    if (search.index.empty())
        return;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const incident_report& report = reports[i].report;
        // Nine values, with the number first and the signature's text second; the engine's
        // statement has to take them in this order.
        db_->query(search.index,
                   {outcomes[i].recorded.number, signature_id(report.signature), report.user_email,
                    report.user_full_name, report.user_login, report.description, report.user_notes,
                    report.context, report.report});
    }
}

// Records that an address wants to hear about the signature behind an incident. A signature holds
// one request per address: asking again, even from another incident of the same signature, gives
// already_recorded and keeps the first request.
notification_outcome store::request_notification(std::int64_t incident, const std::string& email,
                                                 const std::string& now) {
    notification_outcome outcome = notification_outcome::unknown_incident;
    db_->transact([&] {
        // Set again inside the body, so that a run of it does not start from the outcome of an
        // earlier one.
        outcome = notification_outcome::unknown_incident;
        const auto found =
            db_->query("SELECT signature_id FROM incidents WHERE number = $1", {incident});
        if (found.empty())
            return;
        const auto inserted = db_->query(
            "INSERT INTO notifications (signature_id, email, incident, requested_at) "
            "VALUES ($1, $2, $3, $4) ON CONFLICT (signature_id, email) DO NOTHING RETURNING id",
            {found[0].integer(0), email, incident, now});
        outcome = inserted.empty() ? notification_outcome::already_recorded
                                   : notification_outcome::recorded;
    });
    return outcome;
}

// The first page in window order, without its page keys.
std::vector<signature_summary> store::signatures(const std::string& since,
                                                 const std::string& before_since,
                                                 const std::string& text, std::int64_t limit) {
    return signature_page(since, before_since, text, signature_order::window, {}, limit).rows;
}

list_page<signature_summary> store::signature_page(const std::string& since,
                                                   const std::string& before_since,
                                                   const std::string& text, signature_order order,
                                                   const page_key& at, std::int64_t size) {
    // The select, the sort key, the `id` beside it and the parameters go to keyset_page together.
    // Many signatures can share a total or a recent count, so `id` is what tells such rows apart.
    const auto found = keyset_page(
        *db_,
        {signatures_counted, order_key(order), "id", counted_parameters(since, before_since, text)},
        at, size);
    list_page<signature_summary> result{{}, found.previous, found.next};
    for (const sql_row& row : found.rows) {
        signature_summary& s = result.rows.emplace_back(signature_of(row));
        // Columns 0 to 21 are signature_of's. Behind them come `recent` at 22, `since_before` at
        // 23, which is not read, and `earlier` at 24.
        s.recent = row.integer(22);
        s.before = row.integer(24);
    }
    return result;
}

// Uses the same condition on the signature text as signatures_counted, so that the number fits the
// pages shown. The two have to change together.
std::int64_t store::signature_count(const std::string& text) {
    return db_
        ->query("SELECT COUNT(*) FROM signatures s WHERE lower(s.signature) LIKE lower($1) "
                "ESCAPE '!'",
                {like_pattern(text)})
        .at(0)
        .integer(0);
}

// Adds up the rows of signatures_counted per family, so a family's counts are the sums over its
// versions. Its `id` is the lowest signature id in it, which any later call can pass to family_of
// to get the members back.
list_page<family_summary> store::family_page(const std::string& since,
                                             const std::string& before_since,
                                             const std::string& text, signature_order order,
                                             const page_key& at, std::int64_t size) {
    const auto found = keyset_page(
        *db_,
        {"SELECT MIN(s.id) AS id, s.project, s.module, s.routine, s.line, s.error_number, "
         "MIN(s.first_seen) AS first_seen, MAX(s.last_seen) AS last_seen, "
         "CAST(SUM(s.total) AS BIGINT) AS total, CAST(SUM(s.recent) AS BIGINT) AS recent, "
         "CAST(SUM(s.earlier) AS BIGINT) AS earlier FROM (" +
             signatures_counted +
             ") s GROUP BY s.project, s.module, s.routine, s.line, "
             "s.error_number",
         order_key(order), "id", counted_parameters(since, before_since, text)},
        at, size);
    list_page<family_summary> result{{}, found.previous, found.next};
    for (const sql_row& row : found.rows) {
        family_summary& f = result.rows.emplace_back();
        f.id = row.integer(0);
        // The version stays empty, since the row stands for all versions; the list of them is
        // filled in below.
        f.parts = {row.text(1),
                   "",
                   row.text(2),
                   row.text(3),
                   static_cast<std::int32_t>(row.integer(4)),
                   static_cast<std::int32_t>(row.integer(5))};
        f.first_seen = row.text(6);
        f.last_seen = row.text(7);
        f.incidents = row.integer(8);
        f.recent = row.integer(9);
        f.before = row.integer(10);
        // The members and the marks are read with two further queries per row, so a page of 20
        // families costs 40 on top of its own. The size of the page therefore matters here.
        for (const signature_summary& version : family_of(f.id))
            f.versions.emplace_back(version.id, version.parts.version);
        const auto marks = db_->query("SELECT fixed_in, regressed_in, regressed_at FROM families "
                                      "WHERE project = $1 AND module = $2 AND routine = $3 AND "
                                      "line = $4 AND error_number = $5",
                                      family_parameters(f.parts));
        if (!marks.empty()) {
            f.fixed_in = marks[0].text(0);
            f.regressed_in = marks[0].text(1);
            f.regressed_at = marks[0].text(2);
        }
    }
    return result;
}

// Groups by the same five columns as family_page and counts the groups, so two versions of one
// error count once.
std::int64_t store::family_count(const std::string& text) {
    return db_
        ->query("SELECT COUNT(*) FROM (SELECT 1 FROM signatures s WHERE lower(s.signature) "
                "LIKE lower($1) ESCAPE '!' GROUP BY s.project, s.module, s.routine, s.line, "
                "s.error_number) families",
                {like_pattern(text)})
        .at(0)
        .integer(0);
}

// Takes the id of any member and returns the whole family, itself included, by joining the
// signatures to that one row on everything but the version. An unknown id gives an empty list.
std::vector<signature_summary> store::family_of(std::int64_t signature_id) {
    std::vector<signature_summary> result;
    for (const sql_row& row : db_->query(
             "SELECT " + signature_columns +
                 " FROM signatures s JOIN signatures o ON o.id = $1 AND o.project = s.project "
                 "AND o.module = s.module AND o.routine = s.routine AND o.line = s.line AND "
                 "o.error_number = s.error_number",
             {signature_id}))
        result.push_back(signature_of(row));
    // Versions are ordered by compare_versions and not by SQL, which would compare them as plain
    // text and put "10" before "9".
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return compare_versions(a.parts.version, b.parts.version) < 0;
    });
    return result;
}

// Lists families with a regression mark, latest first. The id given is that of the lowest
// signature of the version it came back in, so a link from here leads to the new occurrence.
// Counts and first and last times are not filled in.
std::vector<family_summary> store::regressed_families(std::int64_t limit) {
    std::vector<family_summary> result;
    for (const sql_row& row : db_->query(
             "SELECT (SELECT MIN(s.id) FROM signatures s WHERE " + family_of_s +
                 " AND s.version = f.regressed_in), f.project, f.module, f.routine, f.line, "
                 "f.error_number, f.fixed_in, f.regressed_in, f.regressed_at FROM families f "
                 "WHERE f.regressed_in <> '' ORDER BY f.regressed_at DESC, f.id DESC LIMIT $1",
             {limit})) {
        family_summary& f = result.emplace_back();
        f.id = row.integer(0);
        f.parts = {row.text(1),
                   "",
                   row.text(2),
                   row.text(3),
                   static_cast<std::int32_t>(row.integer(4)),
                   static_cast<std::int32_t>(row.integer(5))};
        f.fixed_in = row.text(6);
        f.regressed_in = row.text(7);
        f.regressed_at = row.text(8);
    }
    return result;
}

std::optional<signature_summary> store::signature(std::int64_t id) {
    const auto rows = db_->query(
        std::string("SELECT ") + signature_columns + " FROM signatures s WHERE s.id = $1", {id});
    if (rows.empty())
        return std::nullopt;
    return signature_of(rows[0]);
}

std::optional<signature_summary> store::signature_named(const std::string& signature) {
    const auto rows = db_->query(std::string("SELECT ") + signature_columns +
                                     " FROM signatures s WHERE s.signature = $1",
                                 {signature});
    if (rows.empty())
        return std::nullopt;
    return signature_of(rows[0]);
}

std::vector<stored_incident> store::incidents_of(std::int64_t signature_id, std::int64_t limit,
                                                 const incident_filter& filter,
                                                 std::size_t characters) {
    return incident_page(signature_id, filter, {}, limit, characters).rows;
}

// `characters` is used twice, for the select and for reading its rows, and has to be the same in
// both. The number serves as both sort key and tie-breaker, being unique by itself.
list_page<stored_incident> store::incident_page(std::int64_t signature_id,
                                                const incident_filter& filter, const page_key& at,
                                                std::int64_t size, std::size_t characters) {
    const auto found =
        keyset_page(*db_,
                    {"SELECT " + incident_columns(characters) +
                         " FROM incidents i JOIN signatures s ON s.id = i.signature_id WHERE " +
                         filtered_incidents,
                     "number", "number", filter_parameters(signature_id, filter)},
                    at, size);
    list_page<stored_incident> result{{}, found.previous, found.next};
    for (const sql_row& row : found.rows)
        result.rows.push_back(incident_of(row, characters));
    return result;
}

std::int64_t store::incident_count(std::int64_t signature_id, const incident_filter& filter) {
    // All of them: the day counts, the same however many there are.
    if (filter.version.empty() && filter.platform.empty() && filter.from.empty() &&
        filter.to.empty() && filter.text.empty())
        return db_
            ->query("SELECT CAST(COALESCE(SUM(count), 0) AS BIGINT) FROM incident_days WHERE "
                    "signature_id = $1",
                    {signature_id})
            .at(0)
            .integer(0);
    return db_
        ->query(std::string("SELECT COUNT(*) FROM incidents i WHERE ") + filtered_incidents,
                filter_parameters(signature_id, filter))
        .at(0)
        .integer(0);
}

// Works in two steps: the engine's search yields a page of incident numbers, then those incidents
// are read with their signatures. That way the texts are fetched for the rows shown and not for
// every hit. A text that is too short throws before the engine is asked.
list_page<stored_incident> store::search(const std::string& text, const page_key& at,
                                         std::int64_t size, std::size_t characters) {
    const text_search engine = db_->incident_search(searched(text));
    const auto found =
        keyset_page(*db_, {engine.select, "number", "number", engine.parameters}, at, size);
    list_page<stored_incident> result{{}, found.previous, found.next};
    // Besides saving a query, this keeps the statement below valid: without numbers its list would
    // be "IN ()".
    if (found.rows.empty())
        return result;
    // The page's incidents, read by their numbers.
    std::string numbers;
    std::vector<sql_value> parameters;
    // Three hits build "$1, $2, $3" with their numbers as parameters. IN says nothing about order,
    // so the second query sorts by number again.
    for (const sql_row& row : found.rows) {
        parameters.push_back(row.integer(0));
        numbers += (numbers.empty() ? "$" : ", $") + std::to_string(parameters.size());
    }
    for (const sql_row& row :
         db_->query("SELECT " + incident_columns(characters) +
                        " FROM incidents i JOIN signatures s ON s.id = i.signature_id "
                        "WHERE i.number IN (" +
                        numbers + ") ORDER BY i.number DESC",
                    parameters))
        result.rows.push_back(incident_of(row, characters));
    return result;
}

// Counts the rows of the very select that search() pages through, so both agree on what a hit is.
// The same minimum length applies.
std::int64_t store::search_count(const std::string& text) {
    const text_search engine = db_->incident_search(searched(text));
    return db_->query("SELECT COUNT(*) FROM (" + engine.select + ") found", engine.parameters)
        .at(0)
        .integer(0);
}

// Calls the engine's tidying at most `steps` times and stops at the first call that returns false,
// passing that on. True means that every call returned true, or that `steps` was zero or less.
bool store::tidy_search_index(std::int64_t steps) {
    for (std::int64_t step = 0; step < steps; ++step)
        if (!db_->tidy_search_index())
            return false;
    return true;
}

std::vector<stored_incident> store::newest_incidents(std::int64_t limit, std::size_t characters) {
    std::vector<stored_incident> result;
    for (const sql_row& row :
         db_->query("SELECT " + incident_columns(characters) +
                        " FROM incidents i JOIN signatures s ON s.id = i.signature_id "
                        "ORDER BY i.number DESC LIMIT $1",
                    {limit}))
        result.push_back(incident_of(row, characters));
    return result;
}

// Selects and reads without a length, so the texts come whole, unlike in the lists.
std::optional<stored_incident> store::incident(std::int64_t number) {
    const auto rows = db_->query("SELECT " + incident_columns() +
                                     " FROM incidents i JOIN signatures s ON s.id = "
                                     "i.signature_id WHERE i.number = $1",
                                 {number});
    if (rows.empty())
        return std::nullopt;
    return incident_of(rows[0]);
}

// A `signature_id` of 0 means all signatures. `since` is compared with plain days as text, so it
// should be a day: a full time such as "2024-05-01T08:30:00Z" sorts after "2024-05-01" and would
// leave that day out. Days without counts have no entry in the result.
std::vector<std::pair<std::string, std::int64_t>>
store::incidents_per_day(const std::string& since, std::int64_t signature_id) {
    // The day counts; one statement each, so that each reads its own index.
    const auto rows =
        signature_id == 0
            ? db_->query("SELECT day, CAST(SUM(count) AS BIGINT) FROM incident_days "
                         "WHERE day >= $1 GROUP BY 1 ORDER BY 1",
                         {since})
            : db_->query("SELECT day, CAST(SUM(count) AS BIGINT) FROM incident_days "
                         "WHERE signature_id = $2 AND day >= $1 GROUP BY 1 ORDER BY 1",
                         {since, signature_id});
    std::vector<std::pair<std::string, std::int64_t>> result;
    for (const sql_row& row : rows)
        result.emplace_back(row.text(0), row.integer(1));
    return result;
}

signature_spread store::spread_of(std::int64_t signature_id, const std::string& since) {
    // From the day counts of the whole days since `since`, and the incidents before the first
    // of them one by one ($2 to $3); their number from the hour counts of the whole hours
    // before the first whole day ($4 to $3) and the incidents before those one by one.
    signature_spread spread;
    // With `since` 2024-05-01T08:30:00Z, $3 is "2024-05-02" and $4 "2024-05-01T09". Users and
    // platforms are not read from hour counts, so for them the whole piece from $2 to $3 is read
    // from the incidents.
    const std::string day = first_whole_day(since);
    const std::vector<sql_value> window = {signature_id, since, day};
    const std::vector<sql_value> hourly = {signature_id, since, day, first_whole_hour(since)};
    // The second number counts users: those whose last day lies in the whole days, plus those of
    // the partial day who are not among them, so nobody counts twice. A user is known by the
    // address, or else by the login; the prefixes "e:" and "l:" keep an address and a login of the
    // same text apart. Incidents with neither give NULL, which COUNT(DISTINCT) skips.
    const auto totals = db_->query(
        "SELECT CAST(COALESCE((SELECT SUM(count) FROM incident_days WHERE signature_id = $1 AND "
        "day >= $3), 0) + COALESCE((SELECT SUM(count) FROM incident_hours WHERE signature_id = "
        "$1 AND hour >= $4 AND hour < $3), 0) + (SELECT COUNT(*) FROM incidents WHERE "
        "signature_id = $1 AND received_at >= $2 AND received_at < $4) AS BIGINT), "
        "CAST((SELECT COUNT(*) FROM "
        "signature_users WHERE signature_id = $1 AND last_day >= $3) + (SELECT COUNT(DISTINCT "
        "k) FROM (SELECT CASE WHEN user_email <> '' THEN 'e:' || lower(user_email) WHEN "
        "user_login <> '' THEN 'l:' || lower(user_login) END AS k FROM incidents WHERE "
        "signature_id = $1 AND received_at >= $2 AND received_at < $3) early WHERE NOT EXISTS "
        "(SELECT 1 FROM signature_users u WHERE u.signature_id = $1 AND u.user_key = early.k "
        "AND u.last_day >= $3)) AS BIGINT)",
        hourly);
    spread.incidents = totals.at(0).integer(0);
    spread.users = totals.at(0).integer(1);
    // A column name cannot be a parameter, so it is joined into the statement; it comes from this
    // fixed list and from nowhere else.
    const std::pair<const char*, std::vector<std::pair<std::string, std::int64_t>>*> columns[] = {
        {"os_name", &spread.by_name},
        {"os_version", &spread.by_version},
        {"os_build", &spread.by_build}};
    for (const auto& [column, counts] : columns) {
        const std::string c = column;
        // `window` fills $1 to $3 and the row limit becomes $4. Equal counts are ordered by their
        // value, so that the same data gives the same list each time.
        std::vector<sql_value> parameters = window;
        parameters.push_back(spread_rows);
        for (const sql_row& row :
             db_->query("SELECT " + c + ", CAST(SUM(count) AS BIGINT) FROM (SELECT " + c +
                            ", count FROM incident_platforms WHERE signature_id = $1 AND day >= $3 "
                            "UNION ALL SELECT " +
                            c +
                            ", 1 FROM incidents WHERE signature_id = $1 AND "
                            "received_at >= $2 AND received_at < $3) counted GROUP BY 1 "
                            "ORDER BY 2 DESC, 1 LIMIT $4",
                        parameters))
            counts->emplace_back(row.text(0), row.integer(1));
    }
    return spread;
}

// Saves staff's answer with its history, its articles and the mails it causes in one transaction,
// and returns how many mails were queued. The answer is checked before the transaction begins. An
// unknown signature changes nothing and returns 0.
std::int64_t store::save_diagnosis(std::int64_t signature_id, const diagnosis& answer,
                                   const std::string& now, mail_writer mail,
                                   std::span<const article> written) {
    if (const std::string refusal = diagnosis_refusal(answer); !refusal.empty())
        throw std::invalid_argument(refusal);
    std::int64_t queued = 0;
    db_->transact([&] {
        // Reset in the body, so that the mails of an abandoned run are not counted with those of
        // the next.
        queued = 0;
        // The old values are read before the update below, as the history is made from comparing
        // them with the new ones.
        const auto before = db_->query(
            "SELECT status, fix_url, action FROM signatures WHERE id = $1", {signature_id});
        if (before.empty())
            return;
        const sql_row& was = before[0];
        if (was.text(0) != answer.status)
            record_change(signature_id, "status", was.text(0) + " \u2192 " + answer.status,
                          answer.diagnosed_by, now);
        // Collects what changed into one history entry: new articles with a new fix address give
        // "article, fix address changed". Saving the same answer again without articles leaves no
        // entry, though it does renew who diagnosed it and when.
        std::string changed = written.empty() ? "" : "article";
        for (const auto& [old_value, value, name] :
             {std::tuple{was.text(1), answer.fix_url, "fix address"},
              std::tuple{was.text(2), answer.action, "action"}})
            if (old_value != value)
                changed += (changed.empty() ? "" : ", ") + std::string(name);
        if (!changed.empty())
            record_change(signature_id, "diagnosis", changed + " changed", answer.diagnosed_by,
                          now);
        for (const article& a : written)
            write_article(signature_id, a);
        db_->query(
            "UPDATE signatures SET status = $2, fix_url = $3, action = $4, "
            "diagnosed_at = $5, diagnosed_by = $6 WHERE id = $1",
            {signature_id, answer.status, answer.fix_url, answer.action, now, answer.diagnosed_by});
        // The other two statuses tell the people waiting nothing final, so no mail goes out for
        // them.
        if (answer.status != "resolved" && answer.status != "fixed")
            return;
        // Read after the update, so that the mail writer sees the new status, fix and action.
        const auto summary = signature(signature_id);
        if (!summary)
            return;
        if (answer.status == "fixed")
            mark_family_fixed(summary->parts);
        for (const notification_request& request : notifications(signature_id, every_row)) {
            // Skips requests that were already told of this status, so saving a "resolved"
            // diagnosis twice mails once. Going on from "resolved" to "fixed" mails again.
            if (request.notified_status == answer.status)
                continue;
            const auto [subject, body] = mail(*summary, request);
            // The mail is queued in the transaction that saves the diagnosis, so neither exists
            // without the other. `next_attempt_at` is set to now, which makes it due at once.
            db_->query("INSERT INTO outbox (notification_id, recipient, subject, body, queued_at, "
                       "next_attempt_at) VALUES ($1, $2, $3, $4, $5, $5)",
                       {request.id, request.email, subject, body, now});
            db_->query("UPDATE notifications SET notified_status = $2 WHERE id = $1",
                       {request.id, answer.status});
            ++queued;
        }
    });
    return queued;
}

// Notes that the error is fixed in the version of the given signature. The first statement makes
// sure that the family has a row, so the read after it can rely on finding one.
void store::mark_family_fixed(const error_signature& parts) {
    db_->query("INSERT INTO families (project, module, routine, line, error_number) "
               "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (project, module, routine, line, "
               "error_number) DO NOTHING",
               family_parameters(parts));
    const sql_row family =
        db_->query("SELECT id, fixed_in, regressed_in FROM families WHERE project = $1 AND "
                   "module = $2 AND routine = $3 AND line = $4 AND error_number = $5",
                   family_parameters(parts))
            .at(0);
    // `fixed_in` only rises: after a fix in 3.0, marking the signature of 2.0 as fixed leaves it
    // at 3.0. insert_incident compares new reports with this version.
    std::string fixed_in = family.text(1), regressed_in = family.text(2);
    if (fixed_in.empty() || compare_versions(parts.version, fixed_in) > 0)
        fixed_in = parts.version;
    // A regression is over when the fix reaches the version it appeared in. Fixed in 2.5 and back
    // in 2.6, the mark goes once the signature of 2.6 is fixed, as 2.6 <= 2.6. A fix noted for 2.4
    // would leave it. With the mark cleared, a later version can raise a new one.
    const bool over = !regressed_in.empty() && compare_versions(regressed_in, fixed_in) <= 0;
    db_->query("UPDATE families SET fixed_in = $2, regressed_in = CASE WHEN $3 = 1 THEN '' ELSE "
               "regressed_in END, regressed_at = CASE WHEN $3 = 1 THEN '' ELSE regressed_at END, "
               "regressed_incident = CASE WHEN $3 = 1 THEN 0 ELSE regressed_incident END "
               "WHERE id = $1",
               {family.integer(0), fixed_in, flag(over)});
}

// One INSERT ... SELECT queues a mail for each active account that asked for them and has an
// address; with no such account it queues nothing. It names no notification, as these mails answer
// no request. It runs in the transaction of the incident that caused it.
void store::queue_regression_mail(const error_signature& parts, const std::string& fixed_in,
                                  std::int64_t incident, const std::string& now) {
    const auto [subject, body] = regression_mail(parts, fixed_in, incident);
    db_->query("INSERT INTO outbox (recipient, subject, body, queued_at, next_attempt_at) "
               "SELECT email, $1, $2, $3, $3 FROM users WHERE regression_mail = 1 AND email <> '' "
               "AND disabled_at = ''",
               {subject, body, now});
}

// A `signature_id` of 0 lists the requests of all signatures, newest first.
std::vector<notification_request> store::notifications(std::int64_t signature_id,
                                                       std::int64_t limit) {
    std::vector<notification_request> result;
    for (const sql_row& row :
         db_->query(std::string(notification_select) +
                        " WHERE $1 = 0 OR n.signature_id = $1 ORDER BY n.id DESC LIMIT $2",
                    {signature_id, limit}))
        result.push_back(notification_of(row));
    return result;
}

list_page<notification_request> store::notification_page(const page_key& at, std::int64_t size) {
    const auto found = keyset_page(*db_, {notification_select, "id", "id", {}}, at, size);
    list_page<notification_request> result{{}, found.previous, found.next};
    for (const sql_row& row : found.rows)
        result.rows.push_back(notification_of(row));
    return result;
}

std::int64_t store::notification_count() {
    return db_->query("SELECT COUNT(*) FROM notifications").at(0).integer(0);
}

// Takes mails that are due by moving their next attempt to `claimed_until`, and returns them for
// sending. The claim is no more than that time: if the sender never reports back, the mail falls
// due again then. mail_sent, mail_failed or unclaim_mail ends the claim.
std::vector<outgoing_mail> store::claim_due_mail(const std::string& now,
                                                 const std::string& claimed_until,
                                                 std::int64_t limit) {
    // The outer condition is checked again on each row as it is updated: of two instances that
    // picked the same mail, the second finds it claimed and leaves it.
    std::vector<outgoing_mail> result;
    for (const sql_row& row : db_->query(
             std::string("UPDATE outbox SET next_attempt_at = $2 WHERE id IN (SELECT id FROM "
                         "outbox WHERE sent_at = '' AND failed_at = '' AND next_attempt_at <= $1 "
                         "ORDER BY id LIMIT $3) AND sent_at = '' AND failed_at = '' AND "
                         "next_attempt_at <= $1 RETURNING ") +
                 mail_columns,
             {now, claimed_until, limit}))
        result.push_back(mail_of(row));
    // RETURNING promises no order, and the ORDER BY inside chooses which mails are taken, not how
    // they come back. Sorting by id has the oldest sent first.
    std::sort(result.begin(), result.end(),
              [](const outgoing_mail& a, const outgoing_mail& b) { return a.id < b.id; });
    return result;
}

std::vector<outgoing_mail> store::outbox(std::int64_t limit) {
    std::vector<outgoing_mail> result;
    for (const sql_row& row : db_->query(std::string("SELECT ") + mail_columns +
                                             " FROM outbox ORDER BY id DESC LIMIT $1",
                                         {limit}))
        result.push_back(mail_of(row));
    return result;
}

// Gives a claimed mail back without an attempt being counted. A mail that has been sent meanwhile
// is left as it is.
void store::unclaim_mail(std::int64_t id, const std::string& due_at) {
    db_->query("UPDATE outbox SET next_attempt_at = $2 WHERE id = $1 AND sent_at = ''",
               {id, due_at});
}

void store::mail_sent(std::int64_t id, const std::string& now) {
    db_->query("UPDATE outbox SET sent_at = $2, attempts = attempts + 1 WHERE id = $1", {id, now});
}

// An empty `retry_at` gives the mail up: `failed_at` is set and claim_due_mail passes it over from
// then on. Otherwise the mail stays open and falls due at `retry_at`. The error text and the
// attempt are recorded either way.
void store::mail_failed(std::int64_t id, const std::string& error, const std::string& now,
                        const std::string& retry_at) {
    db_->query("UPDATE outbox SET attempts = attempts + 1, last_error = $2, "
               "next_attempt_at = CASE WHEN $4 = '' THEN next_attempt_at ELSE $4 END, "
               "failed_at = CASE WHEN $4 = '' THEN $3 ELSE '' END WHERE id = $1",
               {id, error, now, retry_at});
}

// Returns false, with nothing changed, when the name is taken. The account becomes an
// administrator if asked for, and also whenever no active administrator exists, so the first
// account can manage the others. The lock comes first so that two accounts added at once do not
// both find none.
bool store::add_account(const std::string& name, const std::string& password_hash,
                        const std::string& now, bool administrator) {
    bool added = false;
    db_->transact([&] {
        db_->lock_accounts();
        added = !db_->query("INSERT INTO users (name, password_hash, created_at, administrator) "
                            "VALUES ($1, $2, $3, CASE WHEN $4 = 1 OR NOT EXISTS (SELECT 1 FROM "
                            "users WHERE administrator = 1 AND disabled_at = '') THEN 1 ELSE 0 "
                            "END) ON CONFLICT (name) DO NOTHING RETURNING id",
                            {name, password_hash, now, flag(administrator)})
                     .empty();
    });
    return added;
}

std::optional<account> store::account_named(const std::string& name) {
    const auto rows = db_->query(
        std::string("SELECT ") + account_columns + " FROM users WHERE name = $1", {name});
    if (rows.empty())
        return std::nullopt;
    return account_of_row(rows[0]);
}

std::optional<account> store::account_of(std::int64_t id) {
    const auto rows =
        db_->query(std::string("SELECT ") + account_columns + " FROM users WHERE id = $1", {id});
    if (rows.empty())
        return std::nullopt;
    return account_of_row(rows[0]);
}

// The hash is selected as an empty text, so lists of accounts carry none while account_of_row
// still finds its columns in place.
std::vector<account> store::accounts() {
    std::vector<account> result;
    for (const sql_row& row : db_->query("SELECT id, name, '', created_at, administrator, "
                                         "disabled_at, email, regression_mail FROM users "
                                         "ORDER BY name"))
        result.push_back(account_of_row(row));
    return result;
}

// Returns false for an unknown id. It keeps the rule that one active administrator remains; the
// accounts are locked before counting, as two administrators who each removed the other at the
// same time would otherwise both find one left.
bool store::change_account(std::int64_t id, account_change change, const std::string& now) {
    bool found = false;
    db_->transact([&] {
        db_->lock_accounts();
        const auto rows = db_->query(
            "SELECT administrator, disabled_at, (SELECT COUNT(*) FROM users o WHERE o.id <> $1 "
            "AND o.administrator = 1 AND o.disabled_at = '') FROM users WHERE id = $1",
            {id});
        found = !rows.empty();
        if (!found)
            return;
        // A disabled administrator does not count, neither here nor among the others. So ending
        // the rights of an account that is disabled already is allowed even when nobody else
        // administers.
        const bool administers = rows[0].integer(0) != 0 && rows[0].text(1).empty();
        const bool others = rows[0].integer(2) > 0;
        const bool ends =
            change == account_change::end_administrator || change == account_change::disable;
        if (administers && ends && !others)
            throw std::invalid_argument(
                "this is the last administrator: make another one first, so that someone can "
                "still manage the accounts");
        switch (change) {
        case account_change::make_administrator:
        case account_change::end_administrator:
            db_->query("UPDATE users SET administrator = $2 WHERE id = $1",
                       {id, flag(change == account_change::make_administrator)});
            break;
        // Disabling also ends the account's sessions and revokes its API tokens. An account that
        // is disabled already keeps its first time.
        case account_change::disable:
            db_->query("UPDATE users SET disabled_at = $2 WHERE id = $1 AND disabled_at = ''",
                       {id, now});
            db_->query("DELETE FROM sessions WHERE user_id = $1", {id});
            db_->query("UPDATE api_tokens SET revoked_at = $2 WHERE user_id = $1 AND "
                       "revoked_at = ''",
                       {id, now});
            break;
        // Restores the account alone: sessions and tokens ended by disabling stay ended, so the
        // user signs in again and needs new tokens.
        case account_change::enable:
            db_->query("UPDATE users SET disabled_at = '' WHERE id = $1", {id});
            break;
        }
    });
    return found;
}

// Ends all sessions of the account together with the change, so that a session opened with the old
// password does not outlive it. API tokens are not touched.
bool store::reset_password(std::int64_t id, const std::string& password_hash) {
    bool found = false;
    db_->transact([&] {
        found = !db_->query("UPDATE users SET password_hash = $2 WHERE id = $1 RETURNING id",
                            {id, password_hash})
                     .empty();
        db_->query("DELETE FROM sessions WHERE user_id = $1", {id});
    });
    return found;
}

// Both settings are written together, so the caller passes the one it does not mean to change as
// well. Mail on regressions without an address is refused, since queue_regression_mail would pass
// such an account over without a word.
void store::set_account_mail(std::int64_t user_id, const std::string& email, bool regression_mail) {
    if (!email.empty() && !is_mail_address(email))
        throw std::invalid_argument("the e-mail address is not a plain address (name@domain)");
    if (regression_mail && email.empty())
        throw std::invalid_argument("regressions are mailed to an e-mail address: give one");
    db_->query("UPDATE users SET email = $2, regression_mail = $3 WHERE id = $1",
               {user_id, email, flag(regression_mail)});
}

// Returns the new token's id, by which revoke_api_token ends it. An unknown or disabled user is
// refused with a message that names the user.
std::int64_t store::add_api_token(const std::string& user_name, const std::string& token_hash,
                                  const std::string& now) {
    const auto user = account_named(user_name);
    if (!user)
        throw std::invalid_argument("there is no user " + user_name);
    if (!user->disabled_at.empty())
        throw std::invalid_argument("the user " + user_name + " is disabled");
    return db_
        ->query("INSERT INTO api_tokens (user_id, token_hash, created_at) VALUES ($1, $2, $3) "
                "RETURNING id",
                {user->id, token_hash, now})
        .at(0)
        .integer(0);
}

// True only for the call that revoked it: an unknown token and one revoked before both give false,
// and the first time of revoking is kept.
bool store::revoke_api_token(std::int64_t id, const std::string& now) {
    return !db_->query("UPDATE api_tokens SET revoked_at = $2 WHERE id = $1 AND revoked_at = '' "
                       "RETURNING id",
                       {id, now})
                .empty();
}

std::vector<api_token> store::api_tokens() {
    std::vector<api_token> result;
    for (const sql_row& row :
         db_->query("SELECT t.id, u.name, t.created_at, t.last_used_at, t.revoked_at FROM "
                    "api_tokens t JOIN users u ON u.id = t.user_id ORDER BY t.id"))
        result.push_back({row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4)});
    return result;
}

std::optional<std::string> store::api_user(const std::string& token_hash, const std::string& now) {
    // Looks the token up and notes its use in one statement, so there is no moment between check
    // and note in which it could be revoked. A token of a disabled user matches nothing, and then
    // no use is noted.
    const auto rows = db_->query(
        "UPDATE api_tokens SET last_used_at = $2 WHERE token_hash = $1 AND revoked_at = '' "
        "AND EXISTS (SELECT 1 FROM users u WHERE u.id = api_tokens.user_id AND "
        "u.disabled_at = '') "
        "RETURNING (SELECT u.name FROM users u WHERE u.id = api_tokens.user_id)",
        {token_hash, now});
    if (rows.empty())
        return std::nullopt;
    return rows[0].text(0);
}

// Clears out expired sessions of all users on the way, so the table does not need a cleaner of its
// own. A session whose end equals `now` counts as expired here, just as session() no longer
// accepts it.
void store::add_session(const std::string& token_hash, std::int64_t user_id,
                        const std::string& csrf, const std::string& now,
                        const std::string& expires_at) {
    db_->transact([&] {
        db_->query("DELETE FROM sessions WHERE expires_at <= $1", {now});
        db_->query("INSERT INTO sessions (token_hash, user_id, csrf, expires_at) "
                   "VALUES ($1, $2, $3, $4)",
                   {token_hash, user_id, csrf, expires_at});
    });
}

// The account is joined in at each look-up, so a renamed user or changed administrator rights show
// at once, and a disabled one is turned away even if a session row is left.
std::optional<sign_in_session> store::session(const std::string& token_hash,
                                              const std::string& now) {
    const auto rows = db_->query(
        "SELECT u.id, u.name, x.csrf, x.expires_at, u.administrator FROM sessions x JOIN "
        "users u ON u.id = x.user_id WHERE x.token_hash = $1 AND x.expires_at > $2 AND "
        "u.disabled_at = ''",
        {token_hash, now});
    if (rows.empty())
        return std::nullopt;
    return sign_in_session{rows[0].integer(0), rows[0].text(1), rows[0].text(2), rows[0].text(3),
                           rows[0].integer(4) != 0};
}

void store::end_session(const std::string& token_hash) {
    db_->query("DELETE FROM sessions WHERE token_hash = $1", {token_hash});
}

// Adds `events` to the counter of this name, key and window and returns the new total: 3 and then
// 2 give 3 and then 5. Adding and reading are one statement, so two callers at once do not both
// get the same old number.
std::int64_t store::count_events(const std::string& name, const std::string& key,
                                 const std::string& window_start, std::int64_t events) {
    return db_
        ->query("INSERT INTO rate_counts (name, key, window_start, count) "
                "VALUES ($1, $2, $3, $4) ON CONFLICT (name, key, window_start) "
                "DO UPDATE SET count = rate_counts.count + $4 RETURNING count",
                {name, key, window_start, events})
        .at(0)
        .integer(0);
}

// Windows that start exactly at `window_start` are kept, so the current window can be passed
// safely as the limit.
void store::forget_events_before(const std::string& name, const std::string& window_start) {
    db_->query("DELETE FROM rate_counts WHERE name = $1 AND window_start < $2",
               {name, window_start});
}

// Returns what is wrong in one line, or an empty text. It asks three things in turn: whether the
// store answers, whether its schema is the one this program is built for, and whether a write can
// be committed. Database errors become text here and are not thrown.
std::string store::health_problem(const std::string& now) {
    const auto& steps = db_->schema();
    const std::int64_t built_for = steps.empty() ? 0 : steps.back().version;
    std::int64_t version = 0;
    try {
        const auto rows = db_->query("SELECT MAX(version) FROM schema_version");
        version = rows.empty() ? 0 : rows[0].integer(0);
    } catch (const database_error& e) {
        return std::string("the store cannot be reached: ") + e.what();
    }
    if (version != built_for)
        return "the schema is at version " + std::to_string(version) +
               ", this program is built for version " + std::to_string(built_for);
    try {
        // A real write through a transaction, since a store that still answers reads may be unable
        // to commit.
        db_->transact(
            [&] { db_->query("UPDATE health_writes SET written_at = $1 WHERE id = 1", {now}); });
    } catch (const database_error& e) {
        return std::string("the store cannot commit a write: ") + e.what();
    }
    return {};
}

bool store::shared() const { return db_->shared(); }

// Removes requests whose incident no longer exists, with their mails. Unsent mails are deleted;
// sent ones stay as a record, without address and text. The requests go last, because the first
// two statements find the mails through them.
void store::forget_orphaned_requests(deleted_counts& counts) {
    counts.mails += static_cast<std::int64_t>(
        db_->query(std::string("DELETE FROM outbox WHERE sent_at = '' AND notification_id IN (") +
                   orphaned_requests + ") RETURNING id")
            .size());
    db_->query(std::string("UPDATE outbox SET recipient = '(deleted)', body = '' WHERE "
                           "notification_id IN (") +
               orphaned_requests + ")");
    counts.requests += static_cast<std::int64_t>(
        db_->query(std::string("DELETE FROM notifications WHERE id IN (") + orphaned_requests +
                   ") RETURNING id")
            .size());
}

// Sets right what hangs on incidents just deleted: the count, the last time seen, the history and
// the requests. It has to run in the transaction of the deletion and after it. The rows must hold
// number, signature id and time received, in this order.
void store::forget_deleted(const std::vector<sql_row>& deleted, const std::string& why,
                           const std::string& by, const std::string& now, deleted_counts& counts) {
    counts.incidents += static_cast<std::int64_t>(deleted.size());
    // Per signature: how many each shard counted, and the newest time deleted.
    struct lost {
        std::map<std::int64_t, std::int64_t> per_shard;
        std::string newest;
    };
    std::map<std::int64_t, lost> per_signature;
    for (const sql_row& row : deleted) {
        lost& l = per_signature[row.integer(1)];
        // The same rule as in insert_incident: incidents 5 and 69 were both counted in shard 5, so
        // their loss is taken from there in one update.
        ++l.per_shard[row.integer(0) % count_shards];
        l.newest = std::max(l.newest, row.text(2));
    }
    for (const auto& [signature_id, l] : per_signature) {
        std::int64_t incidents = 0;
        for (const auto& [shard, count] : l.per_shard) {
            db_->query("UPDATE signature_counts SET count = count - $3 WHERE signature_id = $1 "
                       "AND shard = $2",
                       {signature_id, shard, count});
            incidents += count;
        }
        // A shard's last time may be one of the deleted (or a time a shard took from them
        // before): each above the newest left comes down to it. Times above the newest deleted
        // are of incidents recorded meanwhile, and stay.
        const std::string newest_left =
            db_->query("SELECT COALESCE(MAX(received_at), '') FROM incidents WHERE "
                       "signature_id = $1",
                       {signature_id})
                .at(0)
                .text(0);
        // If the newest deleted is of 10:00 and the newest left of 09:00, a shard at 10:00 comes
        // down to 09:00, while one at 10:05 keeps its time. With no incidents left the time
        // becomes empty.
        db_->query("UPDATE signature_counts SET last_seen = $2 WHERE signature_id = $1 AND "
                   "last_seen > $2 AND last_seen <= $3",
                   {signature_id, newest_left, l.newest});
        record_change(signature_id, "deletion",
                      std::to_string(incidents) + (incidents == 1 ? " incident" : " incidents") +
                          why,
                      by, now);
    }
    if (!deleted.empty())
        forget_orphaned_requests(counts);
}

// An unknown number deletes nothing and returns zero counts, without a history entry, as there are
// then no rows to go through.
deleted_counts store::delete_incident(std::int64_t number, const std::string& by,
                                      const std::string& now) {
    deleted_counts counts;
    db_->transact([&] {
        counts = {};
        forget_deleted(db_->query("DELETE FROM incidents WHERE number = $1 RETURNING number, "
                                  "signature_id, received_at",
                                  {number}),
                       " (number " + std::to_string(number) + ")", by, now, counts);
    });
    return counts;
}

// Many reports may carry no address, and an empty one would match every one of them in
// delete_contact. Blanks and tabs alone are refused as well; an empty result means that the
// address may be used.
std::string contact_refusal(const std::string& email) {
    return email.find_first_not_of(" \t") == std::string::npos
               ? "no address given: an empty one names no contact"
               : "";
}

// Removes a person's traces by address, whatever its case: incidents, mails and requests. Requests
// that others made from the deleted incidents go too, by way of forget_deleted.
deleted_counts store::delete_contact(const std::string& email, const std::string& by,
                                     const std::string& now) {
    if (const std::string refusal = contact_refusal(email); !refusal.empty())
        throw std::invalid_argument(refusal);
    deleted_counts counts;
    db_->transact([&] {
        counts = {};
        const auto deleted = db_->query(
            "DELETE FROM incidents WHERE lower(user_email) = lower($1) RETURNING number, "
            "signature_id, received_at",
            {email});
        counts.mails += static_cast<std::int64_t>(
            db_->query("DELETE FROM outbox WHERE lower(recipient) = lower($1) AND sent_at = '' "
                       "RETURNING id",
                       {email})
                .size());
        // After the unsent ones are gone, the rows still matching are mails already sent; they
        // stay as a record with address and text removed.
        db_->query("UPDATE outbox SET recipient = '(deleted)', body = '' WHERE "
                   "lower(recipient) = lower($1)",
                   {email});
        counts.requests += static_cast<std::int64_t>(
            db_->query("DELETE FROM notifications WHERE lower(email) = lower($1) RETURNING id",
                       {email})
                .size());
        forget_deleted(deleted, " of a contact, for privacy", by, now, counts);
    });
    return counts;
}

// Deletes incidents received before `cutoff`; one received exactly then stays. The history names
// "retention" as the one who did it, since no member of staff stands behind it.
deleted_counts store::delete_incidents_before(const std::string& cutoff, const std::string& now) {
    deleted_counts counts;
    db_->transact([&] {
        counts = {};
        forget_deleted(db_->query("DELETE FROM incidents WHERE received_at < $1 RETURNING "
                                  "number, signature_id, received_at",
                                  {cutoff}),
                       " past the retention", "retention", now, counts);
    });
    return counts;
}

} // namespace tarquel::site
