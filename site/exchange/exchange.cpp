/*
 * Turns a posted incident report or a notification query into store calls and an http_answer. Both
 * paths parse their input before they call the store, and both turn bad_input into a 400 and
 * database_error into a 503; other exceptions reach the caller. On a 503 the body holds a fixed
 * sentence, while the store's own message goes into the cause for the access log. A successful
 * answer carries the incident's number for that log too.
 */
#include "site/exchange/exchange.h"

#include "site/logic/bad_input.h"
#include "site/logic/client_origin.h"
#include "site/logic/diagnosis_reply.h"
#include "site/logic/email_address.h"
#include "site/logic/form_decoding.h"
#include "site/logic/html_escape.h"
#include "site/logic/windows_1252.h"

#include <charconv>
#include <optional>

namespace tarquel::site {

namespace {

// The fix link is passed on only under the status "fixed", and the resolution flag is set only
// under "resolved", while the action is copied whatever the status. Incident 42 of project Ledger
// with error 9 gets the title "Incident 42: Ledger error 9".
diagnosis_answer answer_for(const recorded_incident& recorded, const incident_report& report) {
    diagnosis_answer answer;
    answer.incident = recorded.number;
    answer.repeat = recorded.repeat;
    answer.article = recorded.article_page;
    if (recorded.answer.status == "fixed")
        answer.fix_url = recorded.answer.fix_url;
    answer.resolution = recorded.answer.status == "resolved";
    answer.action = recorded.answer.action;
    answer.default_title = "Incident " + std::to_string(recorded.number) + ": " +
                           report.signature.project + " error " +
                           std::to_string(report.signature.error_number);
    return answer;
}

// Escapes both arguments itself, so callers pass plain text, such as the address the client typed.
std::string page(const std::string& title, const std::string& text) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
           "</title></head><body><h1>" + html_escape(title) + "</h1><p>" + html_escape(text) +
           "</p></body></html>\n";
}

// The whole text must be one positive number: "12x" stops early, "+5" and " 5" do not parse, and a
// value too large for 64 bits reports an error.
std::optional<std::int64_t> incident_number(const std::string& text) {
    std::int64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end || number <= 0)
        return std::nullopt;
    return number;
}

} // namespace

http_answer answer_report(store& db, std::string_view body, const std::string& address,
                          const std::string& now, std::string_view accept_language) {
    try {
        const incident_report report = read_incident_report(body);
        // Recording comes before the reply is built, because the reply needs the incident's number
        // and a store failure must end in the 503 below.
        const recorded_incident recorded = db.incidents().record_incident(
            report, address, now, read_accept_language(accept_language));
        http_answer answer{200,
                           "text/html; charset=windows-1252",
                           write_diagnosis_reply(answer_for(recorded, report)),
                           recorded.number,
                           {}};
        return answer;
    } catch (const bad_input& e) {
        return http_answer::refused(400, e.what());
    } catch (const database_error& e) {
        return http_answer::refused(503, "the store cannot take the report now", e.what());
    }
}

http_answer answer_notification_request(store& db, event_limit& limit, std::string_view query,
                                        const std::string& address, const std::string& now) {
    try {
        // Taken before the query is decoded, so malformed requests use up the limit as well.
        if (!limit.take(address_limit_key(address), clock::now()))
            return http_answer::refused(429, "too many requests from this address; wait a minute");
        std::optional<std::string> incident_text, email;
        for (form_field& field : decode_form(query)) {
            // Points at the variable the field fills; fields with other names are skipped.
            std::optional<std::string>* slot = field.name == "IncidentID"     ? &incident_text
                                               : field.name == "emailaddress" ? &email
                                                                              : nullptr;
            if (!slot)
                continue;
            // An optional that is set marks a field already seen, so a second one is refused even
            // if the first was empty.
            if (*slot)
                throw bad_input(field.name + " given twice");
            *slot = utf8_from_1252(field.value);
        }
        const auto number = incident_text ? incident_number(*incident_text) : std::nullopt;
        // Covers a missing field as well as one that is not a number.
        if (!number)
            return http_answer::refused(400, "IncidentID is not an incident number");
        if (!email || !is_mail_address(*email))
            return http_answer::refused(400, "emailaddress is not a mail address");
        const notification_outcome outcome = db.notifications().request(*number, *email, now);
        if (outcome == notification_outcome::unknown_incident)
            return http_answer::refused(404, "no incident " + std::to_string(*number));
        // A repeated request is no error: it also gets a 200, with a different sentence.
        http_answer answer{200,
                           "text/html; charset=utf-8",
                           page("Notification requested",
                                outcome == notification_outcome::recorded
                                    ? "You will get one e-mail at " + *email +
                                          " when this error is resolved or fixed."
                                    : "This address was already recorded for this error."),
                           *number,
                           {}};
        return answer;
    } catch (const bad_input& e) {
        return http_answer::refused(400, e.what());
    } catch (const database_error& e) {
        return http_answer::refused(503, "the store cannot take the request now", e.what());
    }
}

} // namespace tarquel::site
