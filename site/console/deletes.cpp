// Deleting from the console: each delete first shows what it will delete and asks to confirm
// (a page of its own, no script needed); confirmed, it says what it deleted.
#include "site/console/console.h"

#include "site/console/html.h"
#include "site/console/list_query.h"
#include "site/console/answers.h"
#include "site/logic/utc_time.h"

namespace tarquel::site {

namespace {

// "1 incident", "2 incidents".
std::string counted(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The page that asks: what will go, a button that deletes it, a link back that keeps it.
console_response confirmation(const std::string& user, const std::string& csrf,
                              const std::string& action, const std::string& field,
                              const std::string& what, const std::string& button,
                              const std::string& back) {
    return page_response(
        html::page("Delete?", user, csrf,
                   "<p>" + what + "</p><p><strong>This cannot be undone.</strong></p>" +
                       html::form(action, csrf,
                                  field + "<input type=\"hidden\" name=\"confirmed\" "
                                          "value=\"yes\">",
                                  button) +
                       "<p><a href=\"" + html_escape(back) + "\">No, keep it</a></p>"));
}

// The page after a delete: what went, and where to go on.
console_response deleted_page(const std::string& user, const std::string& csrf,
                              const std::string& what, const deleted_counts& counts,
                              const std::string& back, const std::string& back_label) {
    return page_response(
        html::page("Deleted", user, csrf,
                   "<p class=\"deleted\">Deleted " + what + ": " +
                       counted(counts.incidents, "incident", "incidents") + ", " +
                       counted(counts.requests, "notification request", "notification requests") +
                       " and " + counted(counts.mails, "mail not yet sent", "mails not yet sent") +
                       ".</p><p><a href=\"" + html_escape(back) + "\">" + back_label + "</a></p>"));
}

bool confirmed(const console_request& request) {
    return value_of(request.form, "confirmed") == "yes";
}

} // namespace

console_response console::delete_incident(const signed_in& user, const console_request& request) {
    const auto incident = db_.incidents().incident(number_of(request.form, "number"));
    if (!incident)
        return refused(404, "no such incident");
    const std::string n = std::to_string(incident->number);
    const std::string back = "/signature?id=" + std::to_string(incident->signature_id);
    const std::string& csrf = user.session.csrf;
    const std::string& name = user.session.user_name;
    if (!confirmed(request))
        return confirmation(
            name, csrf, "/incident/delete",
            "<input type=\"hidden\" name=\"number\" value=\"" + n + "\">",
            "Delete incident " + n + " of " + html_escape(incident->signature) + ", received " +
                html::when(incident->received_at) +
                "? The notification requests made from it go with it, and their mail not yet "
                "sent.",
            "Delete incident " + n, back);
    const deleted_counts counts =
        db_.incidents().delete_incident(incident->number, name, utc_text(clock::now()));
    return deleted_page(name, csrf, "incident " + n, counts, back, "Back to its signature");
}

console_response console::delete_contact(const signed_in& user, const console_request& request) {
    const std::string email = value_of(request.form, "email");
    const std::string& csrf = user.session.csrf;
    const std::string& name = user.session.user_name;
    if (const std::string refusal = contact_refusal(email); !refusal.empty())
        return refused(400, refusal);
    if (!confirmed(request))
        return confirmation(
            name, csrf, "/contact/delete",
            "<input type=\"hidden\" name=\"email\" value=\"" + html_escape(email) + "\">",
            "Delete everything of " + html_escape(email) +
                " (in any case): every incident that names "
                "the address, every notification request of it and its mail not yet sent?",
            "Delete everything of " + html_escape(email), "/signatures");
    const deleted_counts counts =
        db_.incidents().delete_contact(email, name, utc_text(clock::now()));
    return deleted_page(name, csrf, "everything of " + html_escape(email), counts, "/signatures",
                        "Back to the signatures");
}

} // namespace tarquel::site
