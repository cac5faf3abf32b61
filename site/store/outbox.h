#pragma once
// The mail outbox: what is to be sent, and how each attempt went.
#include "site/logic/incident_report.h"
#include "site/store/database.h"
#include "site/store/notifications.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarquel::site {

// A mail in the outbox: what it is to tell, which the mail layer writes out when it sends it, and
// how its attempts went. The outbox keeps no text of a mail.
//  - kind "notification": a user's request (`notification_id`) is told the status `status`
//    ("resolved" or "fixed") of the signature of the incident `incident` it was made from;
//  - kind "regression": the family of the signature's error, fixed in `fixed_in`, came back in
//    the signature's version with the incident `incident`.
// `signature` and `fix_url` are the signature's as they are when the mail is read.
struct outgoing_mail {
    std::int64_t id = 0;
    std::string recipient;
    std::string kind;
    std::string status;
    std::int64_t incident = 0;
    std::string fixed_in;
    error_signature signature;
    std::string fix_url;
    std::string queued_at;
    std::int64_t attempts = 0;
    std::string next_attempt_at;
    std::string sent_at;
    std::string failed_at; // given up
    std::string last_error;
};

// The outbox, from which the mail queue claims what it sends.
class mail_outbox {
  public:
    // Over the store's engine, which outlives this.
    explicit mail_outbox(database& db) : db_(&db) {}

    // The outbox: claims the mails due at `now` (not sent, not given up), oldest first, for the
    // caller to send: each is due again only at `claimed_until`, so that no other instance sends
    // it meanwhile (and one whose sender died is tried again then).
    std::vector<outgoing_mail> claim_due_mail(const std::string& now,
                                              const std::string& claimed_until, std::int64_t limit);
    // The newest `limit` mails, sent or not.
    std::vector<outgoing_mail> recent(std::int64_t limit);
    // Gives a claimed mail back, due at `due_at`, as if no attempt had been made (the sender
    // stopped before its attempt ended).
    void unclaim_mail(std::int64_t id, const std::string& due_at);
    void mail_sent(std::int64_t id, const std::string& now);
    // A failed attempt: tried again at `retry_at`, or given up when `retry_at` is empty.
    void mail_failed(std::int64_t id, const std::string& error, const std::string& now,
                     const std::string& retry_at);

    // Steps of a transaction of the caller's. queue_notification_mail queues the mail that tells
    // `request` the status `status`; queue_regression_mail one mail about the regression of
    // the family of signature `signature_id` (fixed in `fixed_in`, come back with `incident`) to
    // each account that asked for such mail.
    void queue_notification_mail(const notification_request& request, const std::string& status,
                                 const std::string& now);
    void queue_regression_mail(std::int64_t signature_id, const std::string& fixed_in,
                               std::int64_t incident, const std::string& now);

  private:
    database* db_;
};

} // namespace tarquel::site
