// The mail to send, and how each attempt went.
#include "site/store/outbox.h"

#include "site/store/store_rows.h"

#include <string>

namespace tarquel::site {

namespace {

// The outbox's mails with what the mail layer needs of their signature, as mail_of reads them.
constexpr const char* mail_select =
    "SELECT o.id, o.recipient, o.kind, o.status, o.incident, o.fixed_in, "
    "COALESCE(s.project, ''), COALESCE(s.version, ''), COALESCE(s.module, ''), "
    "COALESCE(s.routine, ''), COALESCE(s.line, 0), COALESCE(s.error_number, 0), "
    "COALESCE(s.fix_url, ''), o.queued_at, o.attempts, o.next_attempt_at, o.sent_at, "
    "o.failed_at, o.last_error FROM outbox o LEFT JOIN signatures s ON s.id = o.signature_id";

// Follows the column order of mail_select by number; a column added in its middle shifts each
// index after it.
outgoing_mail mail_of(const sql_row& row) {
    outgoing_mail mail;
    mail.id = row.integer(0);
    mail.recipient = row.text(1);
    mail.kind = row.text(2);
    mail.status = row.text(3);
    mail.incident = row.integer(4);
    mail.fixed_in = row.text(5);
    // The six signature columns take 6 to 11, so fix_url follows at 12. A mail without a signature
    // still comes, with empty texts and zeros, through the LEFT JOIN and COALESCE.
    mail.signature = signature_parts_at(row, 6);
    mail.fix_url = row.text(12);
    mail.queued_at = row.text(13);
    mail.attempts = row.integer(14);
    mail.next_attempt_at = row.text(15);
    mail.sent_at = row.text(16);
    mail.failed_at = row.text(17);
    mail.last_error = row.text(18);
    return mail;
}

} // namespace

void mail_outbox::queue_notification_mail(const notification_request& request,
                                          const std::string& status, const std::string& now) {
    // $6 fills both queued_at and next_attempt_at, so the mail is due at once. The address is
    // copied into the row, and sending does not read the request again.
    db_->query("INSERT INTO outbox (notification_id, recipient, kind, status, signature_id, "
               "incident, queued_at, next_attempt_at) VALUES ($1, $2, 'notification', $3, $4, $5, "
               "$6, $6)",
               {request.id, request.email, status, request.signature_id, request.incident, now});
}

void mail_outbox::queue_regression_mail(std::int64_t signature_id, const std::string& fixed_in,
                                        std::int64_t incident, const std::string& now) {
    // One row is inserted per matching account: three such accounts give three mails, each with
    // attempts of its own, and no matching account queues nothing.
    db_->query("INSERT INTO outbox (recipient, kind, signature_id, incident, fixed_in, queued_at, "
               "next_attempt_at) SELECT email, 'regression', $1, $2, $3, $4, $4 FROM users WHERE "
               "regression_mail = 1 AND email <> '' AND disabled_at = ''",
               {signature_id, incident, fixed_in, now});
}

// A claim is only next_attempt_at moved forward, so claimed_until must lie after now, and far
// enough for the sending to end before the mail falls due again. The times are compared as texts
// and need one common form. Claiming does not count as an attempt.
std::vector<outgoing_mail> mail_outbox::claim_due_mail(const std::string& now,
                                                       const std::string& claimed_until,
                                                       std::int64_t limit) {
    // The outer condition is checked again on each row as it is updated: of two instances that
    // picked the same mail, the second finds it claimed and leaves it.
    const auto ids =
        db_->query("UPDATE outbox SET next_attempt_at = $2 WHERE id IN (SELECT id FROM "
                   "outbox WHERE sent_at = '' AND failed_at = '' AND next_attempt_at <= $1 "
                   "ORDER BY id LIMIT $3) AND sent_at = '' AND failed_at = '' AND "
                   "next_attempt_at <= $1 RETURNING id",
                   {now, claimed_until, limit});
    // Then read with their signatures, which the statement that claims them cannot join.
    std::string claimed;
    // The ids become numbered parameters: three claimed mails give "$1, $2, $3" with their ids in
    // the same order.
    std::vector<sql_value> parameters(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        parameters[i] = ids[i].integer(0);
        claimed += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
    }
    std::vector<outgoing_mail> result;
    // With nothing claimed the list would read "IN ()", which PostgreSQL rejects as a syntax
    // error.
    if (parameters.empty())
        return result;
    // Sorted again here, since RETURNING promises no order.
    for (const sql_row& row :
         db_->query(std::string(mail_select) + " WHERE o.id IN (" + claimed + ") ORDER BY o.id",
                    parameters))
        result.push_back(mail_of(row));
    return result;
}

std::vector<outgoing_mail> mail_outbox::recent(std::int64_t limit) {
    std::vector<outgoing_mail> result;
    for (const sql_row& row :
         db_->query(std::string(mail_select) + " ORDER BY o.id DESC LIMIT $1", {limit}))
        result.push_back(mail_of(row));
    return result;
}

void mail_outbox::unclaim_mail(std::int64_t id, const std::string& due_at) {
    // The condition on sent_at leaves a mail already recorded as sent untouched. Neither attempts
    // nor last_error changes.
    db_->query("UPDATE outbox SET next_attempt_at = $2 WHERE id = $1 AND sent_at = ''",
               {id, due_at});
}

void mail_outbox::mail_sent(std::int64_t id, const std::string& now) {
    // A filled sent_at keeps the mail out of later claims. The successful attempt counts too: two
    // failures and then a success leave attempts at 3.
    db_->query("UPDATE outbox SET sent_at = $2, attempts = attempts + 1 WHERE id = $1", {id, now});
}

void mail_outbox::mail_failed(std::int64_t id, const std::string& error, const std::string& now,
                              const std::string& retry_at) {
    // With a retry_at, the mail falls due then and failed_at is emptied. With an empty one,
    // failed_at takes now, which bars further claims, and next_attempt_at stays as it was. Both
    // cases count the attempt and keep its error.
    db_->query("UPDATE outbox SET attempts = attempts + 1, last_error = $2, "
               "next_attempt_at = CASE WHEN $4 = '' THEN next_attempt_at ELSE $4 END, "
               "failed_at = CASE WHEN $4 = '' THEN $3 ELSE '' END WHERE id = $1",
               {id, error, now, retry_at});
}

} // namespace tarquel::site
