#include "site/console/console.h"

#include "site/console/html.h"
#include "site/console/passwords.h"
#include "site/console/stack_frames.h"
#include "site/logic/shortened_text.h"
#include "site/logic/utc_time.h"
#include "site/mail/notification_mail.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tarquel::site {

namespace {

constexpr const char* session_cookie = "tq_session";
constexpr const char* sign_in_cookie = "tq_signin";
constexpr std::int64_t most_signatures_listed = 500;
constexpr std::int64_t most_requests_listed = 1000;
// How much of a value each place shows: a line of a list, a signature's incident unfolded, a
// field of the incident's own page (which links to the whole text beyond it).
constexpr std::size_t list_characters = 200;
constexpr std::size_t unfolded_characters = 2000;
constexpr std::size_t page_characters = 20000;

std::string e(const std::string& text) { return html_escape(text); }
std::string number(std::int64_t value) { return std::to_string(value); }

std::string cookie_value(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while ((at = header.find(name + "=", at)) != std::string::npos) {
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') {
            const std::size_t start = at + name.size() + 1;
            return header.substr(start, header.find(';', start) - start);
        }
        at += name.size();
    }
    return {};
}

std::string get(const std::map<std::string, std::string>& values, const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

std::int64_t id_of(const std::map<std::string, std::string>& values, const std::string& name) {
    const std::string text = get(values, name);
    std::int64_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

// A day as the incident filter takes it, YYYY-MM-DD; other text narrows nothing.
std::string day_of(const std::string& text) {
    const bool day = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                     std::all_of(text.begin(), text.end(), [](char c) {
                         return c == '-' || (c >= '0' && c <= '9');
                     });
    return day ? text : std::string();
}

incident_filter incident_filter_of(const std::map<std::string, std::string>& query) {
    return {get(query, "version"), get(query, "platform"), day_of(get(query, "from")),
            day_of(get(query, "to")), get(query, "text")};
}

console_response redirect(const std::string& to) {
    console_response response;
    response.status = 303;
    response.location = to;
    return response;
}

console_response page_response(std::string page) {
    console_response response;
    response.body = std::move(page);
    return response;
}

console_response refused(int status, const std::string& reason) {
    console_response response;
    response.status = status;
    response.content_type = "text/plain; charset=utf-8";
    response.body = reason + "\n";
    return response;
}

std::string cookie(const std::string& name, const std::string& value, bool secure,
                   const std::string& extra = "") {
    return name + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "") + extra;
}

std::string contact(const incident_report& r) {
    if (r.user_full_name.empty() && r.user_email.empty())
        return "<span class=\"note\">none given</span>";
    return e(r.user_full_name) + (r.user_email.empty() ? "" : " &lt;" + e(r.user_email) + "&gt;");
}

std::string status_tags(const signature_summary& s, const std::string& since) {
    std::string tags;
    if (s.first_seen >= since)
        tags += "<span class=\"tag\">new</span>";
    else if (s.recent >= 3 && s.recent >= 2 * std::max<std::int64_t>(s.before, 1))
        tags += "<span class=\"tag rising\">rising</span>";
    return tags;
}

std::string signature_link(std::int64_t id, const std::string& signature) {
    return "<a href=\"/signature?id=" + number(id) + "\">" +
           e(shortened(signature, list_characters)) + "</a>";
}

std::string incident_link(std::int64_t number) {
    return "<a href=\"/incident?number=" + std::to_string(number) + "\">" +
           std::to_string(number) + "</a>";
}

std::string incident_rows(const std::vector<stored_incident>& incidents) {
    std::string rows = "<table><tr><th>Incident</th><th>Received</th><th>Signature</th>"
                       "<th>Description</th><th>Contact</th></tr>";
    for (const stored_incident& i : incidents)
        rows += "<tr><td>" + incident_link(i.number) + "</td><td>" + html::when(i.received_at) +
                "</td><td>" + signature_link(i.signature_id, i.signature) + "</td><td>" +
                e(shortened(i.report.description, list_characters)) + "</td><td>" +
                contact(i.report) + "</td></tr>";
    return rows + "</table>";
}

std::string option(const std::string& value, const std::string& label,
                   const std::string& chosen) {
    return "<option value=\"" + e(value) + "\"" + (value == chosen ? " selected" : "") + ">" +
           e(label) + "</option>";
}

// The long texts of a report, each on the incident's page and whole at /incident/text by name.
struct report_text {
    const char* name;
    const char* label;
    std::string incident_report::*field;
};
constexpr report_text report_texts[] = {
    {"description", "Description", &incident_report::description},
    {"notes", "User's notes", &incident_report::user_notes},
    {"variables", "Variables", &incident_report::context},
    {"report", "Report", &incident_report::report},
    {"versions", "DLL versions", &incident_report::dll_versions},
};

} // namespace

console::console(store& db, console_settings settings, std::function<void()> queued)
    : db_(db), settings_(settings), queued_(std::move(queued)),
      limiter_(db, settings.sign_in_tries),
      decoy_hash_(hash_password(random_token(16))),
      hashing_(static_cast<std::ptrdiff_t>(
          std::clamp<std::size_t>(settings.hashes_at_once, 1, 256))) {}

const std::vector<std::string>& console::page_paths() {
    static const std::vector<std::string> paths = {
        "/",         "/signin",        "/signatures", "/signature", "/incident",
        "/incident/text", "/notifications", "/users"};
    return paths;
}

const std::vector<std::string>& console::action_paths() {
    static const std::vector<std::string> paths = {
        "/signin", "/signout", "/signature/diagnosis", "/incident/delete", "/contact/delete"};
    return paths;
}

std::optional<console::signed_in> console::session_of(const console_request& request) {
    const std::string token = cookie_value(request.cookie, session_cookie);
    if (token.empty())
        return std::nullopt;
    const std::string hash = token_hash(token);
    const auto session = db_.session(hash, utc_text(clock::now()));
    if (!session)
        return std::nullopt;
    return signed_in{hash, *session};
}

console_response console::handle(const console_request& request) {
    if (request.path == "/signin")
        return request.method == "POST" ? sign_in(request) : sign_in_page(request, "");
    const auto user = session_of(request);
    if (!user)
        return request.method == "GET" ? redirect("/signin")
                                       : refused(403, "sign in first");
    if (request.method == "POST") {
        if (!same_token(get(request.form, "csrf"), user->session.csrf))
            return refused(403, "the form has no valid CSRF token; reload the page");
        if (request.path == "/signout") {
            db_.end_session(user->token_hash);
            auto response = redirect("/signin");
            response.set_cookie = cookie(session_cookie, "", secure(request), "; Max-Age=0");
            return response;
        }
        if (request.path == "/signature/diagnosis")
            return save_diagnosis(*user, request);
        if (request.path == "/incident/delete")
            return delete_incident(request);
        if (request.path == "/contact/delete")
            return delete_contact(request);
        return refused(404, "nothing is served at this address");
    }
    if (request.path == "/")
        return dashboard(*user);
    if (request.path == "/signatures")
        return signatures(*user, request);
    if (request.path == "/signature")
        return signature(*user, request);
    if (request.path == "/incident")
        return incident(*user, request);
    if (request.path == "/incident/text")
        return incident_text(request);
    if (request.path == "/notifications")
        return notifications(*user);
    if (request.path == "/users")
        return users(*user);
    return refused(404, "nothing is served at this address");
}

bool console::secure(const console_request& request) const {
    return settings_.secure_cookies || request.secure;
}

console_response console::sign_in_page(const console_request& request,
                                       const std::string& message, int status) {
    const std::string token = random_token(16);
    console_response response;
    response.status = status;
    response.set_cookie = cookie(sign_in_cookie, token, secure(request));
    response.body = html::page(
        "Sign in", "", "",
        (message.empty() ? "" : "<p><strong>" + e(message) + "</strong></p>") +
            html::form("/signin", token,
                       "<label>User <input type=\"text\" name=\"name\" autofocus></label>"
                       "<label>Password <input type=\"password\" name=\"password\"></label>",
                       "Sign in"));
    return response;
}

console_response console::sign_in(const console_request& request) {
    if (!same_token(get(request.form, "csrf"), cookie_value(request.cookie, sign_in_cookie)))
        return refused(403, "the form has no valid CSRF token; reload the page");
    // Each hash takes 64 MiB: a few are computed at once, the other sign-ins wait for a turn.
    // The limit is read once the turn has come, so that the failures counted meanwhile hold
    // back the sign-ins that waited.
    if (!hashing_.try_acquire_for(settings_.hash_wait))
        return refused(503, "too many sign-ins at once; try again in a moment");
    struct turn_ends {
        std::counting_semaphore<256>& hashing;
        ~turn_ends() { hashing.release(); }
    } turn{hashing_};
    const auto now = clock::now();
    const std::string name = get(request.form, "name");
    const auto found = db_.account_named(name);
    // Counted before the password is checked, in one step with the decision: attempts sent at
    // once cannot all pass the count before any of them is added to it.
    const auto attempt = limiter_.take(name, found ? found->id : 0, request.address, now);
    if (attempt.wait.count() > 0) {
        const auto seconds = (attempt.wait.count() + 999) / 1000;
        return sign_in_page(request,
                            "Too many failed sign-ins for this account or from this address: "
                            "try again in " + number(seconds) + " seconds.",
                            429);
    }
    // A missing account costs the same hash as a wrong password, so neither shows by its time.
    const std::string& hash = found ? found->password_hash : decoy_hash_;
    if (!password_matches(hash, get(request.form, "password")) || !found)
        return sign_in_page(request, "Wrong user or password.", 401);
    limiter_.succeeded(attempt, now);
    const std::string token = random_token(32);
    db_.add_session(token_hash(token), found->id, random_token(16), utc_text(now),
                    utc_text(now + settings_.session_length));
    auto response = redirect("/");
    response.set_cookie = cookie(session_cookie, token, secure(request));
    return response;
}

console_response console::dashboard(const signed_in& user) {
    const auto now = clock::now();
    const auto days = 14;
    std::vector<std::pair<std::string, std::int64_t>> per_day;
    const auto counted = db_.incidents_per_day(utc_text(now - std::chrono::hours(24 * (days - 1))).substr(0, 10));
    for (int d = days - 1; d >= 0; --d) {
        const std::string day = utc_text(now - std::chrono::hours(24 * d)).substr(0, 10);
        const auto found = std::find_if(counted.begin(), counted.end(),
                                        [&](const auto& c) { return c.first == day; });
        per_day.emplace_back(day, found == counted.end() ? 0 : found->second);
    }
    const std::string since = utc_text(now - std::chrono::hours(24 * days));
    const auto top = db_.signatures(since, utc_text(now - std::chrono::hours(48 * days)), "", 10);
    std::string body = "<h2>Incidents per day, last 14 days (UTC)</h2>" + html::day_chart(per_day) +
                       "<h2>Top signatures, last 14 days</h2><table><tr><th>Signature</th>"
                       "<th>Incidents</th><th>Status</th></tr>";
    for (const auto& s : top)
        body += "<tr><td>" + signature_link(s.id, s.signature) + status_tags(s, since) +
                "</td><td>" + number(s.recent) + "</td><td>" + e(s.answer.status) + "</td></tr>";
    body += "</table><h2>Newest incidents</h2>" +
            incident_rows(db_.newest_incidents(10, list_characters));
    return page_response(html::page("Overview", user.session.user_name, user.session.csrf, body));
}

console_response console::signatures(const signed_in& user, const console_request& request) {
    const auto now = clock::now();
    long days = 14;
    const std::string days_text = get(request.query, "days");
    std::from_chars(days_text.data(), days_text.data() + days_text.size(), days);
    days = std::clamp(days, 1L, 3650L);
    const std::string since = utc_text(now - std::chrono::hours(24 * days));
    const std::string filter = get(request.query, "q");
    const std::string sort = get(request.query, "sort");
    auto rows = db_.signatures(since, utc_text(now - std::chrono::hours(48 * days)), filter,
                               most_signatures_listed);
    auto by = [&](auto key) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const auto& a, const auto& b) { return key(a) > key(b); });
    };
    if (sort == "total")
        by([](const signature_summary& s) { return s.incidents; });
    else if (sort == "last")
        by([](const signature_summary& s) { return s.last_seen; });
    else if (sort == "first")
        by([](const signature_summary& s) { return s.first_seen; });
    auto head = [&](const std::string& key, const std::string& label) {
        const std::string link = "/signatures?days=" + number(days) +
                                 "&q=" + html::query_value(filter) + "&sort=" + key;
        return "<th><a href=\"" + e(link) + "\">" + label + "</a></th>";
    };
    std::string body =
        "<form method=\"get\" action=\"/signatures\"><label>Signature contains <input "
        "type=\"text\" name=\"q\" value=\"" + e(filter) + "\"></label><label>Window (days) "
        "<input type=\"text\" name=\"days\" value=\"" + number(days) + "\"></label>"
        "<button type=\"submit\">Filter</button></form><table><tr><th>Signature</th>"
        "<th>Project</th><th>Version</th>" + head("window", "In window") + head("total", "All") +
        head("first", "First seen") + head("last", "Last seen") + "<th>Status</th></tr>";
    for (const auto& s : rows)
        body += "<tr><td>" + signature_link(s.id, s.signature) + status_tags(s, since) +
                "</td><td>" + e(s.parts.project) + "</td><td>" + e(s.parts.version) +
                "</td><td>" + number(s.recent) + "</td><td>" + number(s.incidents) + "</td><td>" +
                html::when(s.first_seen) + "</td><td>" + html::when(s.last_seen) +
                "</td><td>" + e(s.answer.status) + "</td></tr>";
    body += "</table>";
    if (rows.size() == static_cast<std::size_t>(most_signatures_listed))
        body += "<p class=\"note\">The first " + number(most_signatures_listed) +
                " shown: narrow the filter to see the others.</p>";
    return page_response(html::page("Signatures", user.session.user_name, user.session.csrf, body));
}

console_response console::signature(const signed_in& user, const console_request& request) {
    const std::int64_t id = id_of(request.query, "id");
    const auto s = db_.signature(id);
    if (!s)
        return refused(404, "no such signature");
    const std::string& csrf = user.session.csrf;
    const diagnosis& d = s->answer;
    std::string body =
        "<p>Project " + e(s->parts.project) + ", version " + e(s->parts.version) + ", module " +
        e(s->parts.module) + ", routine " + e(s->parts.routine) + ", line " +
        number(s->parts.line) + ", error " + number(s->parts.error_number) + ". " +
        number(s->incidents) + " incidents, first " + html::when(s->first_seen) +
        ", last " + html::when(s->last_seen) + ". " + number(s->notifications) +
        " notification requests.</p><h2>Diagnosis</h2>" +
        (d.diagnosed_at.empty() ? ""
                                : "<p class=\"note\">Last written " +
                                      html::when(d.diagnosed_at) + " by " +
                                      e(d.diagnosed_by) + ".</p>") +
        html::form(
            "/signature/diagnosis", csrf,
            "<input type=\"hidden\" name=\"id\" value=\"" + number(id) +
                "\"><label>Status <select name=\"status\">" + option("new", "new", d.status) +
                option("investigating", "investigating", d.status) +
                option("resolved", "resolved (the article describes the resolution)", d.status) +
                option("fixed", "fixed (a fix is available)", d.status) +
                "</select></label><label>Fix address <input type=\"url\" name=\"fix_url\" "
                "value=\"" + e(d.fix_url) + "\"></label><label>Recommended action <select "
                "name=\"action\">" + option("", "none", d.action) +
                option("Retry", "Retry", d.action) + option("Restart", "Restart", d.action) +
                "</select></label><label>Article page (HTML, shown to the user)<textarea "
                "name=\"article\">" + e(d.article) + "</textarea></label>",
            "Save the diagnosis") +
        "<h2>Incidents, newest first</h2>";
    const incident_filter filter = incident_filter_of(request.query);
    auto field = [](const char* name, const char* label, const std::string& value,
                    const char* type = "text") {
        return std::string("<label>") + label + " <input type=\"" + type + "\" name=\"" + name +
               "\" value=\"" + e(value) + "\"></label>";
    };
    body += "<form method=\"get\" action=\"/signature\" class=\"filter\"><input "
            "type=\"hidden\" name=\"id\" value=\"" + number(id) + "\">" +
            field("version", "Windows version or build", filter.version) +
            field("platform", "Windows name", filter.platform) +
            field("from", "From (UTC day)", filter.from, "date") +
            field("to", "To", filter.to, "date") +
            field("text", "Notes, description or variables contain", filter.text) +
            "<button type=\"submit\">Filter</button> <a href=\"/signature?id=" + number(id) +
            "\">all incidents</a></form>";
    const auto incidents = db_.incidents_of(id, 50, filter, unfolded_characters);
    body += "<p class=\"note\">" + number(static_cast<std::int64_t>(incidents.size())) +
            (incidents.size() == 50 ? " (the newest 50)" : "") + " shown.</p>";
    for (const stored_incident& i : incidents) {
        const incident_report& r = i.report;
        body += "<details><summary>Incident " + number(i.number) + ", " +
                html::when(i.received_at) + (r.is_refresh ? " (refresh)" : "") + ": " +
                e(shortened(r.description, list_characters)) + "</summary><p>" +
                "<a href=\"/incident?number=" + number(i.number) +
                "\">The whole incident</a>. From " + e(i.address) + "; user " +
                contact(r) + "; login " + e(r.user_login) + "; " + e(r.os_name) + " " +
                e(r.os_version) + " build " + e(r.os_build) + "</p><h3>User's notes</h3><pre>" +
                e(r.user_notes) + "</pre><h3>Variables</h3><pre>" + e(r.context) +
                "</pre><h3>Report</h3><pre>" + e(r.report) + "</pre>" +
                html::form("/incident/delete", csrf,
                           "<input type=\"hidden\" name=\"number\" value=\"" + number(i.number) +
                               "\">",
                           "Delete this incident");
        if (!r.user_email.empty())
            body += html::form("/contact/delete", csrf,
                               "<input type=\"hidden\" name=\"email\" value=\"" +
                                   e(r.user_email) + "\">",
                               "Delete everything of " + e(r.user_email));
        body += "</details>";
    }
    return page_response(html::page(s->signature, user.session.user_name, csrf, body));
}

console_response console::incident(const signed_in& user, const console_request& request) {
    const auto found = db_.incident(id_of(request.query, "number"));
    if (!found)
        return refused(404, "no such incident");
    const stored_incident& i = *found;
    const incident_report& r = i.report;
    const std::string csrf = user.session.csrf;
    auto part = [](const std::string& text) { return e(shortened(text, page_characters)); };
    std::string body = "<p>Signature " + signature_link(i.signature_id, i.signature) +
                       ", received " + html::when(i.received_at) +
                       (r.is_refresh ? " (a refresh)" : "") + " from " + part(i.address) +
                       ".</p><p>User " + part(r.user_full_name) + " &lt;" +
                       part(r.user_email) + "&gt;; login " + part(r.user_login) + "; " +
                       part(r.os_name) + " " + part(r.os_version) + " build " +
                       part(r.os_build) + "; " +
                       (r.proxy_server.empty()
                            ? std::string("no proxy")
                            : "proxy " + part(r.proxy_server) + ":" + part(r.proxy_port) +
                                  (r.use_proxy ? " (used)" : " (not used)")) +
                       "</p>";
    body += stack_frames_html(r.context, settings_.symbols);
    for (const report_text& t : report_texts) {
        const std::string& value = r.*t.field;
        body += std::string("<h2>") + t.label + "</h2><pre>" + part(value) + "</pre>";
        if (shortened(value, page_characters).size() != value.size())
            body += "<p class=\"note\">Shortened to " + number(page_characters) +
                    " characters of " + number(static_cast<std::int64_t>(value.size())) +
                    " bytes: <a href=\"/incident/text?number=" + number(i.number) +
                    "&amp;field=" + t.name + "\">the whole text</a>.</p>";
    }
    body += html::form("/incident/delete", csrf,
                       "<input type=\"hidden\" name=\"number\" value=\"" + number(i.number) +
                           "\">",
                       "Delete this incident");
    return page_response(
        html::page("Incident " + number(i.number), user.session.user_name, csrf, body));
}

console_response console::incident_text(const console_request& request) {
    const std::string name = get(request.query, "field");
    const auto text = std::find_if(std::begin(report_texts), std::end(report_texts),
                                   [&](const report_text& t) { return name == t.name; });
    if (text == std::end(report_texts))
        return refused(404, "no such text of an incident");
    const auto found = db_.incident(id_of(request.query, "number"));
    if (!found)
        return refused(404, "no such incident");
    console_response response;
    response.content_type = "text/plain; charset=utf-8";
    response.body = found->report.*text->field;
    return response;
}

console_response console::save_diagnosis(const signed_in& user, const console_request& request) {
    const std::int64_t id = id_of(request.form, "id");
    diagnosis d;
    d.status = get(request.form, "status");
    d.fix_url = get(request.form, "fix_url");
    d.action = get(request.form, "action");
    d.article = get(request.form, "article");
    d.diagnosed_by = user.session.user_name;
    if (!db_.signature(id))
        return refused(404, "no such signature");
    std::int64_t queued = 0;
    try {
        queued = db_.save_diagnosis(id, d, utc_text(clock::now()), notification_mail);
    } catch (const std::invalid_argument& e) {
        return refused(400, e.what());
    }
    if (queued > 0 && queued_)
        queued_();
    return redirect("/signature?id=" + number(id));
}

console_response console::delete_incident(const console_request& request) {
    const auto incident = db_.incident(id_of(request.form, "number"));
    if (!incident)
        return refused(404, "no such incident");
    db_.delete_incident(incident->number);
    return redirect("/signature?id=" + number(incident->signature_id));
}

console_response console::delete_contact(const console_request& request) {
    try {
        db_.delete_contact(get(request.form, "email"));
    } catch (const std::invalid_argument& e) {
        return refused(400, e.what());
    }
    return redirect("/signatures");
}

console_response console::notifications(const signed_in& user) {
    std::string body = "<h2>Requests</h2><table><tr><th>Signature</th><th>Address</th>"
                       "<th>Incident</th><th>Requested</th><th>Mailed for</th></tr>";
    const auto requests = db_.notifications(0, most_requests_listed);
    for (const auto& n : requests)
        body += "<tr><td>" + signature_link(n.signature_id, n.signature) + "</td><td>" +
                e(n.email) + "</td><td>" + number(n.incident) + "</td><td>" +
                html::when(n.requested_at) + "</td><td>" + e(n.notified_status) + "</td></tr>";
    body += "</table>";
    if (requests.size() == static_cast<std::size_t>(most_requests_listed))
        body += "<p class=\"note\">The newest " + number(most_requests_listed) + " shown.</p>";
    body += "<h2>Mail</h2><table><tr><th>To</th><th>Subject</th><th>Queued</th>"
            "<th>Attempts</th><th>State</th><th>Last error</th></tr>";
    for (const auto& m : db_.outbox(200)) {
        const std::string state = !m.sent_at.empty()   ? "sent " + html::when(m.sent_at)
                                  : !m.failed_at.empty() ? "failed, given up " + html::when(m.failed_at)
                                                         : "waiting, next " + html::when(m.next_attempt_at);
        body += "<tr><td>" + e(m.recipient) + "</td><td>" + e(m.subject) + "</td><td>" +
                html::when(m.queued_at) + "</td><td>" + number(m.attempts) + "</td><td>" +
                state + "</td><td>" + e(m.last_error) + "</td></tr>";
    }
    body += "</table>";
    return page_response(html::page("Notifications", user.session.user_name, user.session.csrf, body));
}

console_response console::users(const signed_in& user) {
    std::string body = "<p class=\"note\">Accounts are made with <code>tarquel-site add-user "
                       "NAME</code>.</p><table><tr><th>User</th><th>Since</th></tr>";
    for (const auto& a : db_.accounts())
        body += "<tr><td>" + e(a.name) + "</td><td>" + html::when(a.created_at) + "</td></tr>";
    body += "</table>";
    return page_response(html::page("Users", user.session.user_name, user.session.csrf, body));
}

} // namespace tarquel::site
