// Moving a site's store to another engine: every table but the rate counts, rows with their
// numbers, in one transaction of the target.
#include "site/store/store.h"

#include <algorithm>
#include <stdexcept>

namespace tarquel::site {

namespace {

// One table's part in the copy. copy_from() builds the insert from the column list, and the select
// too unless the entry brings its own, so a new table of the store needs an entry here, placed
// after the tables it refers to.
struct table {
    const char* name;
    // Split at its commas to count the placeholders, so no expression with a comma of its own may
    // stand here. The key has to be unique in what is read: with the next page starting above the
    // last key, equal keys split by a page's end would lose rows.
    const char* columns; // the first is the key the rows are read in order of
    // Chooses the value the first page starts above, 0 or the empty text. A row whose key is not
    // greater than that is not read.
    bool numbered;       // the key is a number (else text)
    // What is read instead of the columns, and what must be the same after the copy.
    const char* read = nullptr;
    // Asked of both stores, and of the target before the copy as well. It must yield one integer
    // even for an empty table, hence the COALESCE around the sum of the counts: SUM over no rows
    // is null.
    const char* checked = "COUNT(*)";
};

// In the order their references need.
const table tables[] = {
    {"users",
     "id, name, password_hash, created_at, administrator, disabled_at, email, regression_mail",
     true},
    {"signatures",
     "id, signature, project, version, module, routine, line, error_number, first_seen, "
     "status, fix_url, action, diagnosed_at, diagnosed_by, default_language, assigned_to, bug_url",
     true},
    {"articles", "id, signature_id, language, page", true},
    // A signature's counts come over as one row.
    {"signature_counts", "signature_id, shard, count, last_seen", true,
     "signature_id, 0, CAST(SUM(count) AS BIGINT), MAX(last_seen) FROM signature_counts WHERE "
     "signature_id > $1 GROUP BY signature_id ORDER BY signature_id LIMIT $2",
     "COALESCE(CAST(SUM(count) AS BIGINT), 0)"},
    {"incidents",
     "number, signature_id, received_at, address, is_refresh, description, context, "
     "dll_versions, os_name, os_version, os_build, user_login, report, user_full_name, "
     "user_email, user_notes, proxy_server, proxy_port, use_proxy, custom_proxy",
     true},
    {"notifications", "id, signature_id, email, incident, requested_at, notified_status", true},
    {"outbox",
     "id, notification_id, recipient, kind, status, signature_id, incident, fixed_in, queued_at, "
     "attempts, next_attempt_at, sent_at, failed_at, last_error",
     true},
    {"families",
     "id, project, module, routine, line, error_number, fixed_in, regressed_in, regressed_at, "
     "regressed_incident",
     true},
    {"sessions", "token_hash, user_id, csrf, expires_at", false},
    {"api_tokens", "id, user_id, token_hash, created_at, last_used_at, revoked_at", true},
    {"signature_comments", "id, signature_id, author, written_at, body", true},
    {"signature_history", "id, signature_id, changed_at, changed_by, change, detail", true},
};

// Both the LIMIT of each select and the size by which the loop in copy_from() knows a last page,
// so the two cannot drift apart.
constexpr std::int64_t page_rows = 500;

// Yields the entry's check value, which for signature_counts is the sum of the counts and not the
// number of rows: 64 rows that were merged into one still compare equal.
std::int64_t rows_in(database& db, const table& t) {
    return db.query(std::string("SELECT ") + t.checked + " FROM " + t.name).at(0).integer(0);
}

} // namespace

// Returns each table's name with its check value, in the order of the list. A throw from within
// the callback, be it for a target in use or for a count that differs, leaves through transact(),
// and nothing is returned.
std::vector<std::pair<std::string, std::int64_t>> store::copy_from(store& source) {
    std::vector<std::pair<std::string, std::int64_t>> copied;
    db_->transact([&] {
        // The list lives outside the callback, so it starts empty on each run of it; a second run
        // would otherwise name the tables twice.
        copied.clear();
        // The whole target is looked at before the first insert, since the copied rows themselves
        // would make a later look fail.
        for (const table& t : tables)
            if (rows_in(*db_, t) != 0)
                throw std::invalid_argument(std::string("the target already holds ") + t.name +
                                            ": copy only into an empty store");
        for (const table& t : tables) {
            const std::string columns = t.columns;
            // "id, signature_id, language, page" gives the key "id"; its three commas make four
            // values, "$1, $2, $3, $4".
            const std::string key = columns.substr(0, columns.find(','));
            const std::size_t count =
                1 + static_cast<std::size_t>(std::count(columns.begin(), columns.end(), ','));
            std::string insert =
                std::string("INSERT INTO ") + t.name + " (" + columns + ") VALUES (";
            for (std::size_t i = 1; i <= count; ++i)
                insert += (i > 1 ? ", $" : "$") + std::to_string(i);
            insert += ")";
            // Either form takes the last key seen as $1 and the page size as $2, and must select
            // as many values as the insert has columns, in the same order.
            const std::string read = t.read ? std::string("SELECT ") + t.read
                                            : "SELECT " + columns + " FROM " + t.name + " WHERE " +
                                                  key + " > $1 ORDER BY " + key + " LIMIT $2";
            // The start value has the key's own type, so that the comparison in the select is
            // between numbers or between texts.
            sql_value after = t.numbered ? sql_value(std::int64_t{0}) : sql_value(std::string());
            while (true) {
                const auto rows = source.db_->query(read, {after, page_rows});
                for (const sql_row& row : rows)
                    db_->query(insert, row.columns);
                // A page that is not full is the last. With exactly 500 rows a second, empty page
                // ends the loop, so rows.back() below is never asked of an empty page.
                if (rows.size() < static_cast<std::size_t>(page_rows))
                    break;
                after = rows.back().columns.at(0);
            }
            // Compared while the transaction is still open, so that a difference throws before the
            // rows are kept.
            const std::int64_t written = rows_in(*db_, t), there = rows_in(*source.db_, t);
            if (written != there)
                throw database_error(std::string("the copy of ") + t.name + " counts " +
                                     std::to_string(written) + ", not " + std::to_string(there));
            copied.emplace_back(t.name, written);
        }
        // Run once after the last table, when all incidents are in place; an engine that gives no
        // such statement is passed over.
        if (const text_index search = db_->incident_index(); !search.index_all.empty())
            db_->query(search.index_all);
        // The rows brought their numbers with them instead of drawing new ones, so the target is
        // told how far the source's incident numbers had gone.
        db_->continue_numbers(source.db_->incident_numbers_given());
    });
    return copied;
}

} // namespace tarquel::site
