// The lists and counts the console and the API read: signatures and families by a window's
// counts, a signature's incidents, the search, the incidents per day and a signature's spread.
#include "site/store/lists.h"

#include "site/store/signatures.h"
#include "site/store/store_rows.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace tarquel::site {

namespace {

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

std::vector<sql_value> filter_parameters(std::int64_t signature_id, const incident_filter& f) {
    return {signature_id, f.version, f.platform, like_pattern(f.platform),
            f.from,       f.to,      f.text,     like_pattern(f.text)};
}

// `text` as searched: long enough for the engines' indexes of pieces of three characters.
const std::string& searched(const std::string& text) {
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
    int year = 0;
    unsigned month = 0, day = 0;
    char tail[16] = {};
    if (std::sscanf(since.c_str(), "%4d-%2u-%2uT%15s", &year, &month, &day, tail) != 4)
        return since; // no time of the store's form: all of it is counted one by one
    std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                     std::chrono::day{day}};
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
    const std::chrono::sys_days midnight = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{midnight};
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>((time - midnight).count()));
    return text;
}

// `value` appended to `parameters`, and its placeholder.
std::string parameter(std::vector<sql_value>& parameters, sql_value value) {
    parameters.push_back(std::move(value));
    std::string text = "$"; // appended to rather than added: GCC 12's -O3 sees a false overlap
    text += std::to_string(parameters.size());
    return text;
}

// Where the count of a window from the time `since` comes from: the day counts from `day` on,
// and the partial day's incidents, the hour counts from `hours_from` to `hours_to` with the
// incidents received from `incidents_from` to `incidents_to`, added to them, or taken off when
// `taken_off`.
struct window_start {
    std::string day, hours_from, hours_to, incidents_from, incidents_to;
    bool taken_off = false;
};

// From the first whole day, with the whole hours before it added and the incidents of the
// partial hour before those; or, when `since` is fewer hours into its day than it is before the
// next, from `since`'s day, with its hours and incidents before `since` taken off: whichever
// reads fewer hour counts.
window_start start_of(const std::string& since) {
    const std::string day = first_whole_day(since), hour = first_whole_hour(since);
    window_start added{day, hour, day, since, hour};
    // Taken off only from a time of the store's form (2024-05-01T12:00:00Z), whose day and hour
    // are its first 10 and 13 characters.
    if (since.size() != 20 || since[10] != 'T' || since[13] != ':' || hour == since)
        return added;
    const int into_day = std::stoi(since.substr(11, 2));
    const int to_next_day = hour.compare(0, 10, day) == 0 ? 0 : 24 - std::stoi(hour.substr(11, 2));
    if (into_day >= to_next_day)
        return added;
    const std::string own_day = since.substr(0, 10), own_hour = since.substr(0, 13);
    return {own_day, own_day, own_hour, own_hour, since, true};
}

// Per signature `s`, its incidents received at the time `since` or later: the column, and the
// join of its partial day's counts (named `name`) that the column reads, their parameters
// appended to `parameters`. The partial day is read for all signatures at once, in the order of
// the hours, rather than looked up for each signature: a look-up in each of the large tables per
// signature is what grows with the store.
std::pair<std::string, std::string> counted_since(const std::string& since, const std::string& name,
                                                  std::vector<sql_value>& parameters) {
    const window_start w = start_of(since);
    // One at a time: the order of the placeholders is the order of the parameters.
    const std::string day = parameter(parameters, w.day);
    const std::string hours_from = parameter(parameters, w.hours_from);
    const std::string hours_to = parameter(parameters, w.hours_to);
    const std::string incidents_from = parameter(parameters, w.incidents_from);
    const std::string incidents_to = parameter(parameters, w.incidents_to);
    const std::string column =
        "CAST(COALESCE((SELECT SUM(d.count) FROM incident_days d WHERE d.signature_id = s.id "
        "AND d.day >= " +
        day + "), 0) " + (w.taken_off ? "-" : "+") + " COALESCE(" + name + ".count, 0) AS BIGINT)";
    const std::string join =
        " LEFT JOIN (SELECT signature_id, SUM(count) AS count FROM (SELECT signature_id, count "
        "FROM incident_hours WHERE hour >= " +
        hours_from + " AND hour < " + hours_to +
        " UNION ALL SELECT signature_id, 1 FROM incidents WHERE received_at >= " + incidents_from +
        " AND received_at < " + incidents_to + ") partial GROUP BY signature_id) " + name + " ON " +
        name + ".signature_id = s.id";
    return {column, join};
}

// The signatures whose `Id` holds `text`, with their incidents since `since` (`recent`), and
// with `before_since` also those from it to `since` (`earlier`), as keyset_query's select and
// parameters. The lists of signatures read only the window's count for every signature: it
// orders them, and the earlier window's is read for a page's rows alone (earlier_counted);
// families add up both windows over every signature they hold.
std::pair<std::string, std::vector<sql_value>>
signatures_counted(const std::string& since, const std::string& text,
                   const std::string* before_since = nullptr) {
    std::vector<sql_value> parameters;
    const std::string pattern = parameter(parameters, like_pattern(text));
    const auto [recent, recent_join] = counted_since(since, "recent_part", parameters);
    const std::string kept = " WHERE lower(s.signature) LIKE lower(" + pattern + ") ESCAPE '!'";
    if (!before_since)
        return {"SELECT " + signature_columns + ", " + recent + " AS recent FROM signatures s" +
                    recent_join + kept,
                parameters};
    const auto [before, before_join] = counted_since(*before_since, "before_part", parameters);
    return {"SELECT c.*, c.since_before - c.recent AS earlier FROM (SELECT " + signature_columns +
                ", " + recent + " AS recent, " + before + " AS since_before FROM signatures s" +
                recent_join + before_join + kept + ") c",
            parameters};
}

// The incidents of the signature whose id is `id` (a parameter or a column) received at the
// time `since` or later, where `day` and `hour` are its first_whole_day and first_whole_hour:
// the day counts from that day on, the hour counts from that hour to the day, and the incidents
// before that hour one by one, each read by the signature's id. For a few signatures; for all
// of them at once, counted_since.
std::string counted_one(const std::string& id, const std::string& since, const std::string& hour,
                        const std::string& day) {
    return "CAST(COALESCE((SELECT SUM(count) FROM incident_days WHERE signature_id = " + id +
           " AND day >= " + day +
           "), 0) + COALESCE((SELECT SUM(count) FROM incident_hours WHERE signature_id = " + id +
           " AND hour >= " + hour + " AND hour < " + day +
           "), 0) + (SELECT COUNT(*) FROM incidents WHERE signature_id = " + id +
           " AND received_at >= " + since + " AND received_at < " + hour + ") AS BIGINT)";
}

// Per signature of those listed after it (an IN list from $7 on), its incidents from $1 to $2:
// those since $1 less those since $2 ($3 and $4 their first whole days, $5 and $6 their first
// whole hours), in one statement, so that an incident received meanwhile is in both or neither.
const std::string earlier_counted = "SELECT s.id, " + counted_one("s.id", "$1", "$5", "$3") +
                                    " - " + counted_one("s.id", "$2", "$6", "$4") +
                                    " FROM signatures s WHERE s.id IN ";

// `values` appended to `parameters`, and their placeholders as an IN list: "($7, $8)".
std::string listed(std::vector<sql_value>& parameters, const std::vector<std::int64_t>& values) {
    std::string list;
    for (const std::int64_t value : values) {
        list += list.empty() ? "(" : ", ";
        list += parameter(parameters, value);
    }
    return list + ")";
}

// Each of `rows`' incidents from `before_since` to `since` (`before`).
void count_earlier(database& db, std::vector<signature_summary>& rows, const std::string& since,
                   const std::string& before_since) {
    if (rows.empty())
        return;
    std::vector<sql_value> parameters = {before_since,
                                         since,
                                         first_whole_day(before_since),
                                         first_whole_day(since),
                                         first_whole_hour(before_since),
                                         first_whole_hour(since)};
    std::vector<std::int64_t> ids;
    for (const signature_summary& s : rows)
        ids.push_back(s.id);
    const std::string sql = earlier_counted + listed(parameters, ids);
    for (const sql_row& row : db.query(sql, parameters))
        for (signature_summary& s : rows)
            if (s.id == row.integer(0))
                s.before = row.integer(1);
}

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
    return "recent";
}

} // namespace

std::vector<signature_summary> list_reads::signatures(const std::string& since,
                                                      const std::string& before_since,
                                                      const std::string& text, std::int64_t limit) {
    return signature_page(since, before_since, text, signature_order::window, {}, limit).rows;
}

list_page<signature_summary> list_reads::signature_page(const std::string& since,
                                                        const std::string& before_since,
                                                        const std::string& text,
                                                        signature_order order, const page_key& at,
                                                        std::int64_t size) {
    auto [select, parameters] = signatures_counted(since, text);
    const auto found = keyset_page(
        *db_, {std::move(select), order_key(order), "id", std::move(parameters)}, at, size);
    list_page<signature_summary> result{{}, found.previous, found.next};
    for (const sql_row& row : found.rows)
        result.rows.emplace_back(signature_of(row)).recent = row.integer(22);
    count_earlier(*db_, result.rows, since, before_since);
    return result;
}

std::int64_t list_reads::signature_count(const std::string& text) {
    return db_
        ->query("SELECT COUNT(*) FROM signatures s WHERE lower(s.signature) LIKE lower($1) "
                "ESCAPE '!'",
                {like_pattern(text)})
        .at(0)
        .integer(0);
}

list_page<family_summary> list_reads::family_page(const std::string& since,
                                                  const std::string& before_since,
                                                  const std::string& text, signature_order order,
                                                  const page_key& at, std::int64_t size) {
    auto [counted, parameters] = signatures_counted(since, text, &before_since);
    const auto found = keyset_page(
        *db_,
        {"SELECT MIN(s.id) AS id, s.project, s.module, s.routine, s.line, s.error_number, "
         "MIN(s.first_seen) AS first_seen, MAX(s.last_seen) AS last_seen, "
         "CAST(SUM(s.total) AS BIGINT) AS total, CAST(SUM(s.recent) AS BIGINT) AS recent, "
         "CAST(SUM(s.earlier) AS BIGINT) AS earlier FROM (" +
             counted +
             ") s GROUP BY s.project, s.module, s.routine, s.line, "
             "s.error_number",
         order_key(order), "id", std::move(parameters)},
        at, size);
    list_page<family_summary> result{{}, found.previous, found.next};
    for (const sql_row& row : found.rows) {
        family_summary& f = result.rows.emplace_back();
        f.id = row.integer(0);
        f.parts = family_parts_at(row, 1);
        f.first_seen = row.text(6);
        f.last_seen = row.text(7);
        f.incidents = row.integer(8);
        f.recent = row.integer(9);
        f.before = row.integer(10);
        for (const signature_summary& version : signature_store(*db_).family_of(f.id))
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

std::int64_t list_reads::family_count(const std::string& text) {
    return db_
        ->query("SELECT COUNT(*) FROM (SELECT 1 FROM signatures s WHERE lower(s.signature) "
                "LIKE lower($1) ESCAPE '!' GROUP BY s.project, s.module, s.routine, s.line, "
                "s.error_number) families",
                {like_pattern(text)})
        .at(0)
        .integer(0);
}

std::vector<family_summary> list_reads::regressed_families(std::int64_t limit) {
    std::vector<family_summary> result;
    for (const sql_row& row : db_->query(
             "SELECT (SELECT MIN(s.id) FROM signatures s WHERE " + family_of_s +
                 " AND s.version = f.regressed_in), f.project, f.module, f.routine, f.line, "
                 "f.error_number, f.fixed_in, f.regressed_in, f.regressed_at FROM families f "
                 "WHERE f.regressed_in <> '' ORDER BY f.regressed_at DESC, f.id DESC LIMIT $1",
             {limit})) {
        family_summary& f = result.emplace_back();
        f.id = row.integer(0);
        f.parts = family_parts_at(row, 1);
        f.fixed_in = row.text(6);
        f.regressed_in = row.text(7);
        f.regressed_at = row.text(8);
    }
    return result;
}

std::vector<stored_incident> list_reads::incidents_of(std::int64_t signature_id, std::int64_t limit,
                                                      const incident_filter& filter,
                                                      std::size_t characters) {
    return incident_page(signature_id, filter, {}, limit, characters).rows;
}

list_page<stored_incident> list_reads::incident_page(std::int64_t signature_id,
                                                     const incident_filter& filter,
                                                     const page_key& at, std::int64_t size,
                                                     std::size_t characters) {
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

std::int64_t list_reads::incident_count(std::int64_t signature_id, const incident_filter& filter) {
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

list_page<stored_incident> list_reads::search(const std::string& text, const page_key& at,
                                              std::int64_t size, std::size_t characters) {
    const text_search engine = db_->incident_search(searched(text));
    const auto found =
        keyset_page(*db_, {engine.select, "number", "number", engine.parameters}, at, size);
    list_page<stored_incident> result{{}, found.previous, found.next};
    if (found.rows.empty())
        return result;
    // The page's incidents, read by their numbers.
    std::vector<std::int64_t> numbers;
    for (const sql_row& row : found.rows)
        numbers.push_back(row.integer(0));
    std::vector<sql_value> parameters;
    const std::string sql = "SELECT " + incident_columns(characters) +
                            " FROM incidents i JOIN signatures s ON s.id = i.signature_id "
                            "WHERE i.number IN " +
                            listed(parameters, numbers) + " ORDER BY i.number DESC";
    for (const sql_row& row : db_->query(sql, parameters))
        result.rows.push_back(incident_of(row, characters));
    return result;
}

std::int64_t list_reads::search_count(const std::string& text) {
    const text_search engine = db_->incident_search(searched(text));
    return db_->query("SELECT COUNT(*) FROM (" + engine.select + ") found", engine.parameters)
        .at(0)
        .integer(0);
}

std::vector<stored_incident> list_reads::newest_incidents(std::int64_t limit,
                                                          std::size_t characters) {
    std::vector<stored_incident> result;
    for (const sql_row& row :
         db_->query("SELECT " + incident_columns(characters) +
                        " FROM incidents i JOIN signatures s ON s.id = i.signature_id "
                        "ORDER BY i.number DESC LIMIT $1",
                    {limit}))
        result.push_back(incident_of(row, characters));
    return result;
}

std::vector<std::pair<std::string, std::int64_t>>
list_reads::incidents_per_day(const std::string& since, std::int64_t signature_id) {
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

signature_spread list_reads::spread_of(std::int64_t signature_id, const std::string& since) {
    // From the day counts of the whole days since `since`, and the incidents before the first
    // of them one by one ($2 to $3); their number as counted_one reads it ($4 the first whole
    // hour).
    signature_spread spread;
    const std::string day = first_whole_day(since);
    const std::vector<sql_value> window = {signature_id, since, day};
    const std::vector<sql_value> hourly = {signature_id, since, day, first_whole_hour(since)};
    const auto totals = db_->query(
        "SELECT " + counted_one("$1", "$2", "$4", "$3") + ", " +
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
    const std::pair<const char*, std::vector<std::pair<std::string, std::int64_t>>*> columns[] = {
        {"os_name", &spread.by_name},
        {"os_version", &spread.by_version},
        {"os_build", &spread.by_build}};
    for (const auto& [column, counts] : columns) {
        const std::string c = column;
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

} // namespace tarquel::site
