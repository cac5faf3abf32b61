#include "site/mail/smtp_sender.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>

namespace tarquel::site {

namespace {

struct list_closer {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// The message as curl reads it, in pieces.
struct upload {
    const std::string& text;
    std::size_t sent = 0;
};

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* message = static_cast<upload*>(data);
    const std::size_t piece = std::min(size * count, message->text.size() - message->sent);
    message->text.copy(buffer, piece, message->sent);
    message->sent += piece;
    return piece;
}

// Called by curl about once a second while it waits, and more often while it sends.
int stop_when_asked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

// The relay's replies kept for a failure's reason: its last refusal (4xx or 5xx), else its last
// reply. Only what the relay sent is looked at: what the site sent (its password among it) is
// never kept.
struct relay_replies {
    std::string last, refusal;

    const std::string& reason() const { return refusal.empty() ? last : refusal; }
};
constexpr std::size_t longest_reply = 300;

int keep_reply(CURL*, curl_infotype type, char* data, std::size_t size, void* kept) {
    // Also called while the handle closes its connection, when no attempt keeps a reply.
    if (type != CURLINFO_HEADER_IN || !kept)
        return 0;
    std::string line(data, std::min(size, longest_reply));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c >= 0 && c < ' '; }, ' ');
    auto& replies = *static_cast<relay_replies*>(kept);
    if (line.starts_with('4') || line.starts_with('5'))
        replies.refusal = line;
    if (!line.empty())
        replies.last = std::move(line);
    return 0;
}

// Lines ending in CR LF, and no line that is a lone "." (SMTP's end of data; curl escapes
// leading dots itself).
std::string crlf_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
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

// RFC 5322's date, in UTC and in English whatever the locale: "Sat, 02 Jan 2027 20:24:38 +0000".
std::string mail_date(clock::time_point date) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = clock::to_time_t(date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday],
                  utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

} // namespace

std::string internet_message(const smtp_settings& settings, const std::string& recipient,
                             const std::string& subject, const std::string& body,
                             const std::string& message_id, clock::time_point date) {
    const std::size_t at = settings.sender.rfind('@');
    const std::string domain = at == std::string::npos || at + 1 == settings.sender.size()
                                   ? "localhost"
                                   : settings.sender.substr(at + 1);
    return crlf_text("From: <" + settings.sender + ">\nTo: <" + recipient +
                     ">\nSubject: " + subject + "\nDate: " + mail_date(date) + "\nMessage-ID: <" +
                     message_id + "@" + domain +
                     ">\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                     "Content-Transfer-Encoding: 8bit\n\n" +
                     body);
}

void smtp_sender::curl_closer::operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }

smtp_sender::smtp_sender(const smtp_settings& settings, const std::atomic<bool>& stop)
    : settings_(settings), stop_(stop), curl_(curl_easy_init()) {}

smtp_sender::~smtp_sender() = default;

smtp_outcome smtp_sender::send(const std::string& recipient, const std::string& message) {
    CURL* curl = curl_.get();
    if (!curl)
        return {smtp_outcome::failed, "curl could not start"};
    const bool credentials = !settings_.user.empty();
    // Port 465 speaks TLS from the first byte; elsewhere STARTTLS is used when the relay offers
    // it, and is required when a password is to be sent.
    const std::string url = std::string(settings_.port == 465 ? "smtps://" : "smtp://") +
                            settings_.host + ":" + std::to_string(settings_.port);
    const std::string from = "<" + settings_.sender + ">";
    const std::string to = "<" + recipient + ">";
    std::unique_ptr<curl_slist, list_closer> recipients(curl_slist_append(nullptr, to.c_str()));
    upload body{message};
    relay_replies replies;
    char reason[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     static_cast<long>(credentials ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &body);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stop_when_asked);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop_);
    // The relay's replies reach the debug function only with verbose on; nothing is printed.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, keep_reply);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &replies);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
    if (credentials) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    const CURLcode result = curl_easy_perform(curl);
    // The locals curl was given go with this call; the handle (and its connection) stays.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (result == CURLE_OK)
        return {smtp_outcome::sent, {}};
    if (result == CURLE_ABORTED_BY_CALLBACK && stop_)
        return {smtp_outcome::stopped, {}};
    std::string error = curl_easy_strerror(result);
    if (result == CURLE_USE_SSL_FAILED && credentials)
        error += ": the relay offers no TLS, and the SMTP password is sent only over TLS "
                 "(STARTTLS, or port 465)";
    else if (*reason)
        error += std::string(": ") + reason;
    if (!replies.reason().empty())
        error += "; the relay said: " + replies.reason();
    return {smtp_outcome::failed, std::move(error)};
}

} // namespace tarquel::site
