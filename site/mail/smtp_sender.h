#pragma once
// One mail at a time through the configured SMTP relay (libcurl), and the message text it sends.
#include "site/logic/utc_time.h"

#include <atomic>
#include <memory>
#include <string>

typedef void CURL;

namespace tarquel::site {

struct smtp_settings {
    std::string host; // empty: nothing is sent, the outbox waits
    int port = 25;    // 465: TLS from the first byte (smtps); other ports: STARTTLS
    std::string sender;
    std::string user, password; // optional; when set, they go only over TLS
};

// The message as the relay receives it: From, To, Subject, Date (`date`), Message-ID and a plain
// UTF-8 body, lines ending in CR LF. `message_id` is the part between "<" and "@".
std::string internet_message(const smtp_settings& settings, const std::string& recipient,
                             const std::string& subject, const std::string& body,
                             const std::string& message_id, clock::time_point date);

struct smtp_outcome {
    enum { sent, failed, stopped } result = failed;
    std::string error; // failed: curl's reason, with the relay's refusal (or last reply)
};

// Sends mails through one connection to the relay, kept from one mail to the next. An attempt
// ends within about a second once `stop` is set (then the outcome is `stopped`); otherwise
// after 10 seconds without a connection or 60 in all.
class smtp_sender {
  public:
    smtp_sender(const smtp_settings& settings, const std::atomic<bool>& stop);
    ~smtp_sender();
    smtp_sender(const smtp_sender&) = delete;
    smtp_sender& operator=(const smtp_sender&) = delete;

    smtp_outcome send(const std::string& recipient, const std::string& message);

  private:
    struct curl_closer {
        void operator()(CURL* curl) const noexcept;
    };

    const smtp_settings& settings_;
    const std::atomic<bool>& stop_;
    std::unique_ptr<CURL, curl_closer> curl_;
};

} // namespace tarquel::site
