// Privacy: deleting incidents, and what follows them (their signatures' counts and history, the
// notification requests made from them and their mail).
#include "site/store/incidents.h"

#include "site/store/signatures.h"
#include "site/store/store_rows.h"

#include <map>
#include <stdexcept>

namespace tarquel::site {

namespace {

// The requests whose incident is gone (deleted, or past the retention).
constexpr const char* orphaned_requests = "SELECT n.id FROM notifications n WHERE NOT EXISTS "
                                          "(SELECT 1 FROM incidents i WHERE i.number = n.incident)";

} // namespace

// The order matters: both outbox statements find their mails through the orphaned rows in
// notifications, so those rows go last. Deleted first, they would leave the subquery empty and the
// mails untouched. Runs inside the caller's transaction and adds to `counts`, which may already
// hold what delete_contact removed.
void incident_store::forget_orphaned_requests(deleted_counts& counts) {
    counts.mails += static_cast<std::int64_t>(
        db_->query(std::string("DELETE FROM outbox WHERE sent_at = '' AND notification_id IN (") +
                   orphaned_requests + ") RETURNING id")
            .size());
    // The unsent mails are gone by now, so this reaches the sent ones: their rows stay, without
    // the address.
    db_->query(std::string("UPDATE outbox SET recipient = '(deleted)' WHERE "
                           "notification_id IN (") +
               orphaned_requests + ")");
    counts.requests += static_cast<std::int64_t>(
        db_->query(std::string("DELETE FROM notifications WHERE id IN (") + orphaned_requests +
                   ") RETURNING id")
            .size());
}

// Expects `deleted` as the rows of a DELETE returning number, signature_id and received_at in that
// order, since the columns are read by position. Must run in the same transaction as that DELETE,
// or the counts could disagree with the incidents left.
void incident_store::forget_deleted(const std::vector<sql_row>& deleted, const std::string& why,
                                    const std::string& by, const std::string& now,
                                    deleted_counts& counts) {
    counts.incidents += static_cast<std::int64_t>(deleted.size());
    // Per signature: how many each shard counted, and the newest time deleted.
    struct lost {
        // Keyed by the shard insert_incident counted the incident in.
        std::map<std::int64_t, std::int64_t> per_shard;
        std::string newest;
    };
    std::map<std::int64_t, lost> per_signature;
    for (const sql_row& row : deleted) {
        lost& l = per_signature[row.integer(1)];
        // The same remainder as insert_incident takes, so each count is taken back from the row
        // that got it. If there were 8 shards, deleting incidents 9, 10 and 17 would take 2 from
        // shard 1 and 1 from shard 2.
        ++l.per_shard[row.integer(0) % count_shards];
        // Times are compared as text here and in the SQL, so they must be written in a form that
        // sorts by time.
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
        // With the newest incident left at 10:00 and the newest deleted at 12:00, a shard at 11:00
        // or 12:00 goes to 10:00, while shards at 09:00 and 13:00 keep their times. With no
        // incident left the time becomes empty.
        db_->query("UPDATE signature_counts SET last_seen = $2 WHERE signature_id = $1 AND "
                   "last_seen > $2 AND last_seen <= $3",
                   {signature_id, newest_left, l.newest});
        // `why` brings its own leading space, giving for instance "1 incident (number 12)".
        signature_store(*db_).record_change(signature_id, "deletion",
                                            std::to_string(incidents) +
                                                (incidents == 1 ? " incident" : " incidents") + why,
                                            by, now);
    }
    // No incident deleted here means no request newly orphaned, so the search through the
    // notifications is spared.
    if (!deleted.empty())
        forget_orphaned_requests(counts);
}

// An unknown number is no error: the counts stay zero and no history is written.
deleted_counts incident_store::delete_incident(std::int64_t number, const std::string& by,
                                               const std::string& now) {
    deleted_counts counts;
    db_->transact([&] {
        // The work may be run again, and everything below adds to the counts, so they start from
        // zero each time.
        counts = {};
        forget_deleted(db_->query("DELETE FROM incidents WHERE number = $1 RETURNING number, "
                                  "signature_id, received_at",
                                  {number}),
                       " (number " + std::to_string(number) + ")", by, now, counts);
    });
    return counts;
}

// An empty address must not reach delete_contact's queries, where it would match the incidents
// recorded without an e-mail address. Text of only spaces and tabs is refused too.
std::string contact_refusal(const std::string& email) {
    return email.find_first_not_of(" \t") == std::string::npos
               ? "no address given: an empty one names no contact"
               : "";
}

deleted_counts incident_store::delete_contact(const std::string& email, const std::string& by,
                                              const std::string& now) {
    if (const std::string refusal = contact_refusal(email); !refusal.empty())
        throw std::invalid_argument(refusal);
    deleted_counts counts;
    db_->transact([&] {
        counts = {};
        // The rows are held until forget_deleted at the end, after the mails and requests found by
        // the address itself. Upper and lower case are treated alike throughout.
        const auto deleted = db_->query(
            "DELETE FROM incidents WHERE lower(user_email) = lower($1) RETURNING number, "
            "signature_id, received_at",
            {email});
        // Has to come before the UPDATE below, which overwrites the recipient this matches on.
        counts.mails += static_cast<std::int64_t>(
            db_->query("DELETE FROM outbox WHERE lower(recipient) = lower($1) AND sent_at = '' "
                       "RETURNING id",
                       {email})
                .size());
        db_->query("UPDATE outbox SET recipient = '(deleted)' WHERE "
                   "lower(recipient) = lower($1)",
                   {email});
        // Finds requests by their own address, whichever incident they were made from.
        counts.requests += static_cast<std::int64_t>(
            db_->query("DELETE FROM notifications WHERE lower(email) = lower($1) RETURNING id",
                       {email})
                .size());
        // Also removes requests under other addresses that were made from the deleted incidents.
        // Nothing is counted twice, as the rows counted above are already gone. The reason written
        // to the history leaves the address out.
        forget_deleted(deleted, " of a contact, for privacy", by, now, counts);
    });
    return counts;
}

deleted_counts incident_store::delete_incidents_before(const std::string& cutoff,
                                                       const std::string& now) {
    deleted_counts counts;
    db_->transact([&] {
        counts = {};
        // Strictly before: an incident received exactly at the cutoff is kept. The history names
        // "retention" as the one who deleted.
        forget_deleted(db_->query("DELETE FROM incidents WHERE received_at < $1 RETURNING "
                                  "number, signature_id, received_at",
                                  {cutoff}),
                       " past the retention", "retention", now, counts);
    });
    return counts;
}

} // namespace tarquel::site
