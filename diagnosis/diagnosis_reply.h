#pragma once
// The diagnosis site's reply as the diagnosis window shows it. The reply is an HTML page whose
// first part, an HTML comment, holds one "key:value" line per fact and closes with the line
// "end error response -->"; the article follows "<!-- start detail page -->". Texts are given as
// string-table numbers so that this stays free of the platform; the window looks them up.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarquel {

// The window has three action slots; a reply that calls for more keeps the first three.
inline constexpr std::size_t diagnosis_action_slots = 3;

struct diagnosis_action {
    std::int32_t caption; // string-table number
    std::wstring target;  // the stored diagnosis file or an address

    bool operator==(const diagnosis_action&) const = default;
};

// What the reply is read against.
struct diagnosis_reply_context {
    std::wstring article_file;     // the stored diagnosis file: the knowledge-base article
    std::wstring notification_url; // the application's "NotificationURL", may be empty
    std::wstring email_address;    // the user's e-mail address, may be empty
    bool offer_retry = false;      // the application's "OfferRetry" is exactly "True"
    // Escapes a value put into the notification address's query.
    std::wstring (*encode)(std::wstring_view value) = nullptr;
};

struct diagnosis_reply {
    // String-table numbers of the status lines; 0 leaves the window's design text.
    std::int32_t reported_before = 0;
    std::int32_t resolution_available = 0;
    std::int32_t fix_available = 0;
    bool fix_line_hidden = false; // the fix line and its bullet
    std::vector<diagnosis_action> actions;
    // How many times the header gains the retry recommendation (one per "action:Retry" line
    // when retry is offered).
    int retry_notes = 0;
    std::wstring Action; // the last "action" value
    // The last "incidentid" when it is at most 64 letters, digits and "-"; empty otherwise.
    std::wstring incident;
    bool complete = false; // the end marker was among the lines read
};

// Reads `body` (lines end in CR LF; reading stops at the first empty line and at the
// start-of-detail marker, after which anything may follow). A header part beyond the limits of
// the line cutting (more than 32,766 lines, or a longer line) makes an incomplete reply of which
// nothing is read. Raises nothing for what the body holds.
diagnosis_reply read_diagnosis_reply(std::wstring_view body,
                                     const diagnosis_reply_context& context);

} // namespace tarquel
