/*
 * Words the mail about an answered error, and sends the outbox over SMTP with curl. A worker
 * thread wakes every five seconds, or at once on wake(), and calls send_due(), which claims a
 * batch from the store, makes one attempt for each mail and records the outcome there. The outbox
 * itself lives in the store, so the threads share only the flags stopping_ and woken_ here, both
 * guarded by lock_.
 */
#include "site/mail/notification_mail.h"

#include "site/logic/utc_time.h"

#include <curl/curl.h>

#include <memory>

namespace tarquel::site {

namespace {

struct curl_closer {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct list_closer {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// The message as curl reads it, in pieces.
struct upload {
    std::string text;
    std::size_t sent = 0;
};

// curl calls this until it returns 0, which ends the message; sent keeps the place between the
// calls.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* message = static_cast<upload*>(data);
    const std::size_t piece = std::min(size * count, message->text.size() - message->sent);
    message->text.copy(buffer, piece, message->sent);
    message->sent += piece;
    return piece;
}

// Lines ending in CR LF, and no line that is a lone "." (SMTP's end of data; curl escapes
// leading dots itself).
std::string crlf_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone LF gets its CR here and a lone CR its LF below, while a CR LF already in the text
        // stays one line end.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            out += "\r\n";
            continue;
        }
        out += text[i];
    }
    return out;
}

// Indexed by mail.attempts; the length of the table decides when a mail is given up.
const std::chrono::minutes retry_after[] = {std::chrono::minutes(1), std::chrono::minutes(5),
                                            std::chrono::minutes(30), std::chrono::minutes(120)};

} // namespace

std::pair<std::string, std::string> notification_mail(const signature_summary& signature,
                                                      const notification_request& request) {
    // Any status but "fixed" is worded as resolved, so the caller must pass a signature that has
    // an answer.
    const bool fixed = signature.answer.status == "fixed";
    std::string subject = fixed ? "A fix is available for the error you reported"
                                : "A resolution is known for the error you reported";
    std::string body = "Hello,\n\nyou asked to be told when the error of incident " +
                       std::to_string(request.incident) + " (" + signature.parts.project + " " +
                       signature.parts.version + ") is " + (fixed ? "fixed" : "resolved") +
                       ".\n\n";
    // A stored fix address is left out while the error is merely resolved.
    if (fixed && !signature.answer.fix_url.empty())
        body += "The fix: " + signature.answer.fix_url + "\n\n";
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
    while (!stopping_) {
        wake_.wait_for(guard, std::chrono::seconds(5), [&] { return stopping_ || woken_; });
        // Cleared before the outbox is read, so that a wake() during the sending brings another
        // round.
        woken_ = false;
        if (stopping_ || settings_.host.empty())
            continue;
        // One mail can take a minute, and wake() would hold up its caller for as long if the lock
        // were kept.
        guard.unlock();
        try {
            send_due();
        } catch (const std::exception&) {
            // The store failed; the outbox is read again at the next tick, nothing is lost.
        }
        guard.lock();
    }
}

void mail_queue::send_due() {
    // Claimed, so that no other instance sends them too: the claim outlasts the attempts of the
    // whole batch (curl's limit is 60 seconds each), and mail claimed by an instance that stopped
    // meanwhile is sent when its claim ends.
    const auto claimed = clock::now();
    // Twenty mails of at most 60 seconds each take 20 minutes, which stays within the claim of 30.
    for (const outgoing_mail& mail :
         db_.claim_due_mail(utc_text(claimed), utc_text(claimed + std::chrono::minutes(30)), 20)) {
        std::unique_ptr<CURL, curl_closer> curl(curl_easy_init());
        if (!curl)
            return;
        const std::string url =
            "smtp://" + settings_.host + ":" + std::to_string(settings_.port);
        const std::string from = "<" + settings_.sender + ">";
        const std::string to = "<" + mail.recipient + ">";
        // curl keeps only pointers to this list and to message, so both must live until
        // curl_easy_perform() returns.
        std::unique_ptr<curl_slist, list_closer> recipients(curl_slist_append(nullptr, to.c_str()));
        upload message{crlf_text("From: " + from + "\nTo: " + to + "\nSubject: " + mail.subject +
                                 "\nContent-Type: text/plain; charset=utf-8\n\n" + mail.body)};
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());
        curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, read_upload);
        curl_easy_setopt(curl.get(), CURLOPT_READDATA, &message);
        // Makes curl send a message, which it reads through read_upload().
        curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
        // Keeps curl from using signals for time-outs, which do not go well with several threads.
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        if (!settings_.user.empty()) {
            curl_easy_setopt(curl.get(), CURLOPT_USERNAME, settings_.user.c_str());
            curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, settings_.password.c_str());
        }
        const CURLcode result = curl_easy_perform(curl.get());
        const auto now = clock::now();
        if (result == CURLE_OK) {
            db_.mail_sent(mail.id, utc_text(now));
            continue;
        }
        // With attempts at 0 the next try is due in 1 minute, at 3 in 120; at 4 the table is used
        // up and an empty text is passed instead of a time.
        const std::size_t attempt = static_cast<std::size_t>(mail.attempts);
        const std::string retry =
            attempt < std::size(retry_after) ? utc_text(now + retry_after[attempt]) : "";
        db_.mail_failed(mail.id, curl_easy_strerror(result), utc_text(now), retry);
    }
}

} // namespace tarquel::site
