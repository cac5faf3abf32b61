// Users' requests to be told when the error they reported is resolved or fixed.
#include "site/store/notifications.h"

namespace tarquel::site {

namespace {

// Columns are read by position, so their order must stay that of notification_select.
notification_request notification_of(const sql_row& row) {
    return {row.integer(0), row.integer(1), row.text(2), row.text(3),
            row.integer(4), row.text(5),    row.text(6)};
}

// Stops after the join, so that requests can append its own WHERE, ORDER BY and LIMIT.
constexpr const char* notification_select =
    "SELECT n.id, n.signature_id, s.signature, n.email, n.incident, n.requested_at, "
    "n.notified_status FROM notifications n JOIN signatures s ON s.id = n.signature_id";

} // namespace

notification_outcome notification_store::request(std::int64_t incident, const std::string& email,
                                                 const std::string& now) {
    notification_outcome outcome = notification_outcome::unknown_incident;
    // The work may run again when a connection is lost before the commit, so it sets the outcome
    // afresh at its start; a result left from the lost attempt could otherwise be returned for an
    // incident that is no longer found.
    db_->transact([&] {
        outcome = notification_outcome::unknown_incident;
        const auto found =
            db_->query("SELECT signature_id FROM incidents WHERE number = $1", {incident});
        if (found.empty())
            return;
        // On a conflict no row is inserted and RETURNING gives none, which is how a repeated
        // address is told from a new one. The earlier request keeps its incident and time.
        const auto inserted = db_->query(
            "INSERT INTO notifications (signature_id, email, incident, requested_at) "
            "VALUES ($1, $2, $3, $4) ON CONFLICT (signature_id, email) DO NOTHING RETURNING id",
            {found[0].integer(0), email, incident, now});
        outcome = inserted.empty() ? notification_outcome::already_recorded
                                   : notification_outcome::recorded;
    });
    return outcome;
}

std::vector<notification_request> notification_store::requests(std::int64_t signature_id,
                                                               std::int64_t limit) {
    std::vector<notification_request> result;
    // With signature_id 0 the first condition holds for each row, so one statement serves both
    // cases.
    for (const sql_row& row :
         db_->query(std::string(notification_select) +
                        " WHERE $1 = 0 OR n.signature_id = $1 ORDER BY n.id DESC LIMIT $2",
                    {signature_id, limit}))
        result.push_back(notification_of(row));
    return result;
}

list_page<notification_request> notification_store::page(const page_key& at, std::int64_t size) {
    const auto found = keyset_page(*db_, {notification_select, "id", "id", {}}, at, size);
    // The keys of the neighbouring pages pass through as keyset_page gave them; only the rows are
    // converted.
    list_page<notification_request> result{{}, found.previous, found.next};
    for (const sql_row& row : found.rows)
        result.rows.push_back(notification_of(row));
    return result;
}

std::int64_t notification_store::count() {
    // COUNT gives one row even for an empty table, so at(0) has a row to read.
    return db_->query("SELECT COUNT(*) FROM notifications").at(0).integer(0);
}

} // namespace tarquel::site
