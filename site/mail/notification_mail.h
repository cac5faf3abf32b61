#pragma once
// The mails of the outbox written out (the one that tells a user the error they asked about is
// resolved or fixed, the one about a regression), and the queue that sends the outbox through the
// configured SMTP relay, retrying failed mails.
#include "site/mail/smtp_sender.h"
#include "site/store/store.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tarquel::site {

// Subject and body (plain text) of a mail of the outbox, written from what it is to tell: a
// notification of a user's request, or a regression (regression_mail). No value from a report
// goes into the subject, so that no header can be made from one, and each value in the body
// stays on its line (line breaks and other control characters in it become blanks).
std::pair<std::string, std::string> mail_text(const outgoing_mail& mail);

// Sends due mail from a thread of its own: each mail one attempt at a time, tried again after 1,
// 5, 30 and 120 minutes, then given up; the console shows which, with the reason. Stops when
// destroyed: the attempt under way ends within about a second, and its mail and those of its
// batch not yet tried stay due for the next start.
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
    // Returns true when it found a whole batch due: more may be waiting.
    bool send_due();

    store& db_;
    smtp_settings settings_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_ = false;
    bool woken_ = false;
    std::thread worker_;
};

} // namespace tarquel::site
