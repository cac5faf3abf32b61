// The mail to send, and how each attempt went.
#include "site/store/outbox.h"

#include "site/logic/regression_mail.h"

#include <algorithm>

namespace tarquel::site {

namespace {

outgoing_mail mail_of(const sql_row& row) {
    return {row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4),
            row.integer(5), row.text(6), row.text(7), row.text(8), row.text(9)};
}

constexpr const char* mail_columns =
    "id, recipient, subject, body, queued_at, attempts, next_attempt_at, sent_at, failed_at, "
    "last_error";

} // namespace

void mail_outbox::queue_regression_mail(const error_signature& parts, const std::string& fixed_in,
                                        std::int64_t incident, const std::string& now) {
    const auto [subject, body] = regression_mail(parts, fixed_in, incident);
    db_->query("INSERT INTO outbox (recipient, subject, body, queued_at, next_attempt_at) "
               "SELECT email, $1, $2, $3, $3 FROM users WHERE regression_mail = 1 AND email <> '' "
               "AND disabled_at = ''",
               {subject, body, now});
}

std::vector<outgoing_mail> mail_outbox::claim_due_mail(const std::string& now,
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
    std::sort(result.begin(), result.end(),
              [](const outgoing_mail& a, const outgoing_mail& b) { return a.id < b.id; });
    return result;
}

std::vector<outgoing_mail> mail_outbox::recent(std::int64_t limit) {
    std::vector<outgoing_mail> result;
    for (const sql_row& row : db_->query(std::string("SELECT ") + mail_columns +
                                             " FROM outbox ORDER BY id DESC LIMIT $1",
                                         {limit}))
        result.push_back(mail_of(row));
    return result;
}

void mail_outbox::unclaim_mail(std::int64_t id, const std::string& due_at) {
    db_->query("UPDATE outbox SET next_attempt_at = $2 WHERE id = $1 AND sent_at = ''",
               {id, due_at});
}

void mail_outbox::mail_sent(std::int64_t id, const std::string& now) {
    db_->query("UPDATE outbox SET sent_at = $2, attempts = attempts + 1 WHERE id = $1", {id, now});
}

void mail_outbox::mail_failed(std::int64_t id, const std::string& error, const std::string& now,
                              const std::string& retry_at) {
    db_->query("UPDATE outbox SET attempts = attempts + 1, last_error = $2, "
               "next_attempt_at = CASE WHEN $4 = '' THEN next_attempt_at ELSE $4 END, "
               "failed_at = CASE WHEN $4 = '' THEN $3 ELSE '' END WHERE id = $1",
               {id, error, now, retry_at});
}

} // namespace tarquel::site
