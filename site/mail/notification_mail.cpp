#include "site/mail/notification_mail.h"

#include "site/logic/regression_mail.h"
#include "site/logic/utc_time.h"

#include <algorithm>

namespace tarquel::site {

namespace {

// Indexed by mail.attempts; the length of the table decides when a mail is given up.
const std::chrono::minutes retry_after[] = {std::chrono::minutes(1), std::chrono::minutes(5),
                                            std::chrono::minutes(30), std::chrono::minutes(120)};

// Mails claimed at once; the claim (30 minutes) outlasts the attempts of a whole batch (60
// seconds each at most).
constexpr std::int64_t batch_size = 20;
constexpr std::chrono::minutes claim_length(30);

// Unique to the mail, the same on each attempt: the outbox's number and when it was queued.
std::string message_id(const outgoing_mail& mail) {
    std::string queued = mail.queued_at;
    std::erase_if(queued, [](char c) { return c < '0' || c > '9'; });
    return "tarquel-site." + std::to_string(mail.id) + "." + queued;
}

} // namespace

std::pair<std::string, std::string> mail_text(const outgoing_mail& mail) {
    if (mail.kind == "regression")
        return regression_mail(mail.signature, mail.fixed_in, mail.incident);
    const bool fixed = mail.status == "fixed";
    std::string subject = fixed ? "A fix is available for the error you reported"
                                : "A resolution is known for the error you reported";
    std::string body = "Hello,\n\nyou asked to be told when the error of incident " +
                       std::to_string(mail.incident) + " (" +
                       mail_line(mail.signature.project + " " + mail.signature.version) + ") is " +
                       (fixed ? "fixed" : "resolved") + ".\n\n";
    if (fixed && !mail.fix_url.empty())
        body += "The fix: " + mail_line(mail.fix_url) + "\n\n";
    body += "Meeting the error again shows the article and the fix in the error dialog.\n\n"
            "This is the only mail you will get about this error.\n";
    return {std::move(subject), std::move(body)};
}

// worker_ is the last member declared, so the thread starts only after the lock, the condition and
// the flags exist.
mail_queue::mail_queue(store& db, smtp_settings settings)
    : db_(db), settings_(std::move(settings)), worker_([this] { run(); }) {}

// Returns once run() has left its loop, after any batch it is sending; the store must outlive the
// queue.
mail_queue::~mail_queue() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void mail_queue::wake() {
    {
        const std::lock_guard guard(lock_);
        // The flag carries the request, not the notification: a wake() that comes while mail is
        // being sent finds nobody waiting, and is seen at the next wait.
        woken_ = true;
    }
    wake_.notify_all();
}

void mail_queue::run() {
    std::unique_lock guard(lock_);
    bool more = false;
    while (!stopping_) {
        if (!more)
            wake_.wait_for(guard, std::chrono::seconds(5), [&] { return stopping_ || woken_; });
        woken_ = false;
        more = false;
        if (stopping_ || settings_.host.empty())
            continue;
        guard.unlock();
        try {
            more = send_due();
        } catch (const std::exception&) {
            // The store failed; the outbox is read again at the next tick, nothing is lost.
        }
        guard.lock();
    }
}

bool mail_queue::send_due() {
    // Claimed, so that no other instance sends them too; mail claimed by an instance that
    // stopped without giving it back is sent when its claim ends.
    const auto claimed = clock::now();
    const std::vector<outgoing_mail> batch = db_.outbox().claim_due_mail(
        utc_text(claimed), utc_text(claimed + claim_length), batch_size);
    smtp_sender sender(settings_, stopping_);
    for (auto mail = batch.begin(); mail != batch.end(); ++mail) {
        const auto text = [&] {
            const auto [subject, body] = mail_text(*mail);
            return internet_message(settings_, mail->recipient, subject, body, message_id(*mail),
                                    clock::now());
        };
        const smtp_outcome outcome = stopping_ ? smtp_outcome{smtp_outcome::stopped, {}}
                                               : sender.send(mail->recipient, text());
        const auto now = clock::now();
        if (outcome.result == smtp_outcome::stopped) {
            // Not tried, or cut short by the stop: due again at once, as if never claimed.
            for (; mail != batch.end(); ++mail)
                db_.outbox().unclaim_mail(mail->id, utc_text(claimed));
            return false;
        }
        if (outcome.result == smtp_outcome::sent) {
            db_.outbox().mail_sent(mail->id, utc_text(now));
            continue;
        }
        const std::size_t attempt = static_cast<std::size_t>(mail->attempts);
        const std::string retry =
            attempt < std::size(retry_after) ? utc_text(now + retry_after[attempt]) : "";
        db_.outbox().mail_failed(mail->id, outcome.error, utc_text(now), retry);
    }
    return batch.size() == static_cast<std::size_t>(batch_size);
}

} // namespace tarquel::site
