#pragma once
// The mail that tells a user the error they asked about is resolved or fixed, and the queue that
// sends the outbox through the configured SMTP relay, retrying failed mails.
#include "site/store/store.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tarquel::site {

// Subject and body (plain text) for `request` about `signature`; no value from a report goes into
// the subject, so that no header can be made from one.
std::pair<std::string, std::string> notification_mail(const signature_summary& signature,
                                                      const notification_request& request);

struct smtp_settings {
    std::string host; // empty: nothing is sent, the outbox waits
    int port = 25;
    std::string sender;
    std::string user, password; // optional
};

// Sends due mail from a thread of its own: each mail one attempt at a time, tried again after 1,
// 5, 30 and 120 minutes, then given up; the console shows which. Stops (ending the attempt under
// way) when destroyed.
class mail_queue {
public:
    mail_queue(store& db, smtp_settings settings);
    ~mail_queue();
    mail_queue(const mail_queue&) = delete;
    mail_queue& operator=(const mail_queue&) = delete;

    // Looks at the outbox now rather than at the next tick.
    void wake();

private:
    void run();
    void send_due();

    store& db_;
    smtp_settings settings_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool woken_ = false;
    std::thread worker_;
};

} // namespace tarquel::site
