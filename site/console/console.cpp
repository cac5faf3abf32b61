/*
 * Answers the console's requests, from routing and sign-in to the HTML of the pages. handle() is
 * the way in: it passes API paths on, serves the sign-in, and demands a session for the rest
 * before the path picks a page or an action. Pages read the store and build one body string, which
 * html::page wraps. Actions run after the CSRF check, write to the store and answer with a
 * redirect or a refusal. Sign-ins share a semaphore, a limiter and a decoy hash, used in a fixed
 * order.
 */
#include "site/console/console.h"

#include "site/console/answers.h"
#include "site/console/api.h"
#include "site/console/article_forms.h"
#include "site/console/html.h"
#include "site/console/incident_fields.h"
#include "site/console/list_query.h"
#include "site/console/passwords.h"
#include "site/console/report_view.h"
#include "site/console/signature_work.h"
#include "site/logic/export_text.h"
#include "site/console/stack_frames.h"
#include "site/logic/shortened_text.h"
#include "site/logic/utc_time.h"
#include "site/mail/notification_mail.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tarquel::site {

namespace {

// Carries the session's raw token, which session_of() hashes before it asks the store.
constexpr const char* session_cookie = "tq_session";
// Ties the sign-in form to the browser that loaded it. Before a sign-in there is no session to
// hold a CSRF token, so sign_in() compares the form's token with this cookie.
constexpr const char* sign_in_cookie = "tq_signin";
// Rows of a list on one page.
constexpr std::int64_t page_rows = 50;
// How much of a value each place shows: a line of a list, a signature's incident unfolded, a
// field of the incident's own page (which links to the whole text beyond it).
constexpr std::size_t list_characters = 200;
constexpr std::size_t unfolded_characters = 2000;
constexpr std::size_t page_characters = 20000;

std::string number(std::int64_t value) { return std::to_string(value); }

// Finds one cookie in a Cookie header: in "a=1; tq_session=x" the value of tq_session is x. A
// cookie that is not there gives an empty string, and the value is returned as sent, without
// decoding.
std::string cookie_value(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while ((at = header.find(name + "=", at)) != std::string::npos) {
        // A hit counts only where a cookie's name begins. In "xtq_session=1" the name follows an
        // x, so the search goes on instead of taking another cookie's value.
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') {
            const std::size_t start = at + name.size() + 1;
            // For the last cookie find() gives npos. npos minus start is still longer than what is
            // left, and substr stops at the header's end, so the rest is the value.
            return header.substr(start, header.find(';', start) - start);
        }
        // Steps past the rejected hit; without this the same one would be found again without end.
        at += name.size();
    }
    return {};
}

// HttpOnly keeps scripts from reading the cookie, and SameSite=Strict keeps it off requests that
// come from other sites. The value is written unencoded, so it must hold no semicolon. Without a
// Max-Age in `extra` the browser keeps the cookie for its own session.
std::string cookie(const std::string& name, const std::string& value, bool secure,
                   const std::string& extra = "") {
    return name + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "") +
           extra;
}

// Name and e-mail address are each optional; the note stands for neither being given. The result
// is finished HTML, its angle brackets written as entities because they are text here.
std::string contact(const incident_report& r) {
    if (r.user_full_name.empty() && r.user_email.empty())
        return "<span class=\"note\">none given</span>";
    return html_escape(r.user_full_name) +
           (r.user_email.empty() ? "" : " &lt;" + html_escape(r.user_email) + "&gt;");
}

// Marks a signature as new or as rising, not both. Rising takes at least 3 recent incidents and
// twice the earlier count, which is taken as at least 1: 4 after 2 is rising, 3 after 2 is not, 3
// after none is.
std::string status_tags(const signature_summary& s, const std::string& since) {
    std::string tags;
    // Both times are UTC text of one form, year first, so comparing the strings compares the
    // times.
    if (s.first_seen >= since)
        tags += "<span class=\"tag\">new</span>";
    else if (s.recent >= 3 && s.recent >= 2 * std::max<std::int64_t>(s.before, 1))
        tags += "<span class=\"tag rising\">rising</span>";
    return tags;
}

std::string signature_link(std::int64_t id, const std::string& signature) {
    // Shortened first and escaped after: the other way round, the cut could fall inside an entity
    // and the limit would count markup.
    return "<a href=\"/signature?id=" + number(id) + "\">" +
           html_escape(shortened(signature, list_characters)) + "</a>";
}

std::string incident_link(std::int64_t number) {
    // The parameter hides the function number() in here, hence std::to_string.
    return "<a href=\"/incident?number=" + std::to_string(number) + "\">" + std::to_string(number) +
           "</a>";
}

std::string incident_rows(const std::vector<stored_incident>& incidents) {
    std::string rows = "<table><tr><th>Incident</th><th>Received</th><th>Signature</th>"
                       "<th>Description</th><th>Contact</th></tr>";
    for (const stored_incident& i : incidents)
        rows += "<tr><td>" + incident_link(i.number) + "</td><td>" + html::when(i.received_at) +
                "</td><td>" + signature_link(i.signature_id, i.signature) + "</td><td>" +
                html_escape(shortened(i.report.description, list_characters)) + "</td><td>" +
                contact(i.report) + "</td></tr>";
    return rows + "</table>";
}

std::string option(const std::string& value, const std::string& label, const std::string& chosen) {
    // Compared before escaping, raw text with raw text, so a value with special characters still
    // finds its match.
    return "<option value=\"" + html_escape(value) + "\"" + (value == chosen ? " selected" : "") +
           ">" + html_escape(label) + "</option>";
}

// The long texts of a report, each on the incident's page and whole at /incident/text by name.
struct report_text {
    // The value of the field parameter at /incident/text. incident() writes it into its links and
    // incident_text() looks it up in this table. The link to the report spells its name out in
    // incident(), so that name must change in both places.
    const char* name;
    const char* label;
    // A pointer to member lets one loop read each text from a report, with no branch per text.
    std::string incident_report::*field;
};
constexpr report_text report_texts[] = {
    {"description", "Description", &incident_report::description},
    {"notes", "User's notes", &incident_report::user_notes},
    {"variables", "Variables", &incident_report::context},
    {"report", "Report", &incident_report::report},
    {"versions", "DLL versions", &incident_report::dll_versions},
};

// A version as a list names it.
std::string version_text(const std::string& version) {
    // Finished HTML, which callers must not escape again. An empty version gets a text of its own,
    // or its link would have nothing to click.
    return version.empty() ? "(none)" : html_escape(shortened(version, list_characters));
}

// A family by what its signatures share.
std::string family_name(const error_signature& parts) {
    return html_escape(shortened(parts.project + " " + parts.module + "." + parts.routine,
                                 list_characters)) +
           ", line " + number(parts.line) + ", error " + number(parts.error_number);
}

// The mark of a family an incident of a version above its fix came from.
std::string regression_tag(const std::string& regressed_in) {
    // An empty version gives no markup at all, so callers append the result without a test.
    return regressed_in.empty()
               ? std::string()
               : "<span class=\"tag regressed\">regressed in " +
                     html_escape(shortened(regressed_in, list_characters)) + "</span>";
}

// A signature's family: its other versions, and the fix and regression remembered.
std::string family_line(const signature_summary& s, const std::vector<signature_summary>& family) {
    std::string others;
    // The signature shown is left out by its id; when no other is in the family, the sentence
    // below says "none".
    for (const signature_summary& version : family)
        if (version.id != s.id)
            others += std::string(others.empty() ? "" : ", ") +
                      "<a href=\"/signature?id=" + number(version.id) + "\">" +
                      version_text(version.parts.version) + "</a> (" + number(version.incidents) +
                      ")";
    return "<p>Other versions of this error: " + (others.empty() ? std::string("none") : others) +
           "." + (s.fixed_in.empty() ? "" : " Marked fixed in " + html_escape(s.fixed_in) + ".") +
           regression_tag(s.regressed_in) + "</p>";
}

// An export is read whole, export_read incidents at a time, and each of its parts (a download
// that links to the next) holds export_rows incidents, or fewer that reach export_bytes.
constexpr std::int64_t export_read = 10;
// Read 10 at a time, a part of 1000 incidents takes 100 reads.
constexpr std::int64_t export_rows = 1000;
constexpr std::size_t export_bytes = 16 * 1024 * 1024;

// The links to an export as CSV and as JSON.
std::string export_links(const std::string& query) {
    // The query must already hold a parameter, since the format is joined with an ampersand:
    // "/export?q=x" becomes "/export?q=x&format=csv". Its values must be URL-encoded by the
    // caller; the escaping here is for the attribute.
    return "<a href=\"" + html_escape(query + "&format=csv") + "\">CSV</a>, <a href=\"" +
           html_escape(query + "&format=json") + "\">JSON</a>";
}

// The last `days` UTC days up to today's, each with its incidents (of one signature, or of all
// with 0), the days without any counted 0.
std::vector<std::pair<std::string, std::int64_t>> every_day(store& db, std::int64_t signature_id,
                                                            clock::time_point now, long days) {
    // Today is one of the days, so 14 days begin 13 times 24 hours ago. The first 10 characters of
    // the UTC text are the date.
    const auto counted = db.lists().incidents_per_day(
        utc_text(now - std::chrono::hours(24 * (days - 1))).substr(0, 10), signature_id);
    std::vector<std::pair<std::string, std::int64_t>> per_day;
    // Counts down to d = 0, which is today, so the result runs from the oldest day to the newest.
    for (long d = days - 1; d >= 0; --d) {
        const std::string day = utc_text(now - std::chrono::hours(24 * d)).substr(0, 10);
        // Days without incidents may be missing from the store's answer, so each day is looked up
        // by its date and not by its position. The callers ask for 365 days at most, which keeps
        // the linear search cheap.
        const auto found = std::find_if(counted.begin(), counted.end(),
                                        [&](const auto& c) { return c.first == day; });
        per_day.emplace_back(day, found == counted.end() ? 0 : found->second);
    }
    return per_day;
}

// A small table of counts under a heading, most first.
std::string count_table(const char* heading,
                        const std::vector<std::pair<std::string, std::int64_t>>& counts) {
    // The heading is written as it stands and must be a literal; the values below are data and are
    // escaped.
    std::string table =
        std::string("<table class=\"counts\"><tr><th>") + heading + "</th><th>Incidents</th></tr>";
    // The rows keep the order they are given in, as nothing is sorted here.
    for (const auto& [value, count] : counts)
        table += "<tr><td>" +
                 (value.empty() ? std::string("<span class=\"note\">none given</span>")
                                : html_escape(shortened(value, list_characters))) +
                 "</td><td>" + number(count) + "</td></tr>";
    return table + "</table>";
}

} // namespace

// `settings` is copied and not moved, because later initializers still read it. The API keeps a
// reference to the store and the pointer to the symbols, so both must outlive the console. The
// decoy is the hash of a random password, made once for sign_in(). The semaphore starts between 1
// and 256: with 0 no sign-in would get a turn, and a count above its declared maximum is undefined
// behaviour.
console::console(store& db, console_settings settings, std::function<void()> queued)
    : db_(db), settings_(settings), queued_(std::move(queued)),
      limiter_(db, settings.sign_in_tries), decoy_hash_(hash_password(random_token(16))),
      hashing_(
          static_cast<std::ptrdiff_t>(std::clamp<std::size_t>(settings.hashes_at_once, 1, 256))),
      api_(std::make_unique<api>(db, settings.symbols)) {}

// Defined here, where api.h has made api a complete type, which the unique_ptr needs to delete it.
console::~console() = default;

// Takes the newest incidents with an empty filter and page key, and hands on their variables
// together with the signature's whole count. The caller passes that count in from the signature it
// has already loaded.
std::string console::common_frames(std::int64_t id, std::int64_t incidents) {
    // The newest faults only, their variables cut well past where the stack and its modules end:
    // a page view reads and symbolizes a bounded amount, however many faults the signature has.
    constexpr std::size_t variables_read = 32768;
    const auto newest = db_.lists().incident_page(id, {}, {}, most_common_faults, variables_read);
    std::vector<std::string> variables;
    for (const stored_incident& i : newest.rows)
        variables.push_back(i.report.context);
    return common_frames_html(variables, static_cast<std::size_t>(incidents), settings_.symbols);
}

const std::vector<std::string>& console::page_paths() {
    // Built on the first call and kept until the program ends, so the reference stays valid. This
    // list and the branches of handle() are separate: for a signed-in user, a path added here
    // alone is answered 404.
    static const std::vector<std::string> paths = {
        "/",       "/signin", "/signatures",    "/signature", "/incident", "/incident/text",
        "/search", "/export", "/notifications", "/users",     "/symbols",  "/settings"};
    return paths;
}

const std::vector<std::string>& console::action_paths() {
    // /signin is among the pages as well, since handle() treats a POST there as the form and other
    // methods as the page.
    static const std::vector<std::string> paths = {"/signin",
                                                   "/signout",
                                                   "/signature/diagnosis",
                                                   "/signature/article",
                                                   "/signature/article/remove",
                                                   "/signature/article/default",
                                                   "/signature/assign",
                                                   "/signature/bug",
                                                   "/signature/comment",
                                                   "/incident/delete",
                                                   "/contact/delete",
                                                   "/settings",
                                                   "/users/add",
                                                   "/users/change",
                                                   "/users/reset",
                                                   "/symbols/add",
                                                   "/symbols/remove"};
    return paths;
}

const std::vector<std::string>& console::upload_paths() {
    // This path stands in action_paths() too, so a change of it belongs in both lists.
    static const std::vector<std::string> paths = {"/symbols/add"};
    return paths;
}

// Empty when the request has no session cookie, or when the store gives no session for it at the
// present time. The hash is returned beside the session because the sign-out needs it to end that
// session.
std::optional<console::signed_in> console::session_of(const console_request& request) {
    const std::string token = cookie_value(request.cookie, session_cookie);
    if (token.empty())
        return std::nullopt;
    // sign_in() files a session under its token's hash, so the lookup has to hash the cookie's
    // token in the same way.
    const std::string hash = token_hash(token);
    const auto session = db_.accounts().session(hash, utc_text(clock::now()));
    if (!session)
        return std::nullopt;
    return signed_in{hash, *session};
}

// The order of the checks matters. The API stands ahead of the session because it goes by bearer
// tokens, and /signin because its visitors have no session yet. Below the session check each
// branch can rely on `user`, and below the CSRF check each POST branch can rely on a form that
// belongs to that session.
console_response console::handle(const console_request& request) {
    if (request.path.starts_with(api::prefix))
        return api_->handle(request);
    if (request.path == "/signin")
        return request.method == "POST" ? sign_in(request) : sign_in_page(request, "");
    const auto user = session_of(request);
    // A GET can be sent to the sign-in page without loss; other requests are refused, since a
    // redirect would drop what they carry.
    if (!user)
        return request.method == "GET" ? redirect("/signin") : refused(403, "sign in first");
    // The form's token must equal the one kept with the session, which the pages put into their
    // forms. As this stands ahead of the POST branches, a new action below needs no check of its
    // own.
    if (request.method == "POST" && !same_token(value_of(request.form, "csrf"), user->session.csrf))
        return refused(403, "the form has no valid CSRF token; reload the page");
    // Accounts and symbol files are the administrators' alone, to see as well as to change.
    for (const char* own : {"/users", "/symbols"})
        if (request.path == own || request.path.starts_with(std::string(own) + "/")) {
            if (!user->session.administrator)
                return refused(403, "only an administrator manages accounts and symbol files");
            // A GET goes on to the pages further down. `own` is a plain char pointer, so the
            // string_view is there to compare the text and not the address.
            if (request.method == "POST")
                return own == std::string_view("/users") ? user_action(*user, request)
                                                         : symbol_action(*user, request);
        }
    if (request.method == "POST") {
        if (request.path == "/signout") {
            // The session is ended in the store as well as in the browser, where Max-Age=0 drops
            // the cookie. Clearing the cookie alone would leave a copy of its token usable.
            db_.accounts().end_session(user->token_hash);
            auto response = redirect("/signin");
            response.set_cookie = cookie(session_cookie, "", secure(request), "; Max-Age=0");
            return response;
        }
        if (request.path == "/signature/diagnosis")
            return save_diagnosis(*user, request);
        // The article paths share one handler, which tells removing, making default and saving
        // apart by the path.
        if (request.path.starts_with("/signature/article"))
            return change_article(*user, request);
        if (request.path == "/signature/assign")
            return assign_signature(*user, request);
        if (request.path == "/signature/bug")
            return set_bug_url(*user, request);
        if (request.path == "/signature/comment")
            return add_comment(*user, request);
        if (request.path == "/incident/delete")
            return delete_incident(*user, request);
        if (request.path == "/contact/delete")
            return delete_contact(*user, request);
        if (request.path == "/settings")
            return save_settings(*user, request);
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
        return notifications(*user, request);
    if (request.path == "/search")
        return search(*user, request);
    if (request.path == "/export")
        return export_incidents(request);
    if (request.path == "/users")
        return users(*user);
    if (request.path == "/symbols")
        return symbol_files(*user);
    if (request.path == "/settings")
        return settings(*user, "");
    return refused(404, "nothing is served at this address");
}

bool console::secure(const console_request& request) const {
    // Either is enough: the setting marks the cookies Secure even where the request itself is not
    // seen as secure, for instance behind a proxy that ends TLS.
    return settings_.secure_cookies || request.secure;
}

console_response console::sign_in_page(const console_request& request, const std::string& message,
                                       int status) {
    // One fresh token goes into both the cookie and the form, and sign_in() goes on when the two
    // agree. A page shown after a failed attempt sets a new pair too, so the newest form is the
    // one that matches.
    const std::string token = random_token(16);
    console_response response;
    response.status = status;
    response.set_cookie = cookie(sign_in_cookie, token, secure(request));
    response.body = html::page(
        "Sign in", "", "",
        (message.empty() ? "" : "<p><strong>" + html_escape(message) + "</strong></p>") +
            html::form("/signin", token,
                       "<label>User <input type=\"text\" name=\"name\" autofocus></label>"
                       "<label>Password <input type=\"password\" name=\"password\"></label>",
                       "Sign in"));
    return response;
}

// The steps run in a fixed order: CSRF check, a turn at the semaphore, the limiter, the password,
// the account's state, and the session last. Refusals that need no hash come before the costly
// one.
console_response console::sign_in(const console_request& request) {
    if (!same_token(value_of(request.form, "csrf"), cookie_value(request.cookie, sign_in_cookie)))
        return refused(403, "the form has no valid CSRF token; reload the page");
    // Each hash takes 64 MiB: a few are computed at once, the other sign-ins wait for a turn.
    // The limit is read once the turn has come, so that the failures counted meanwhile hold
    // back the sign-ins that waited.
    if (!hashing_.try_acquire_for(settings_.hash_wait))
        return refused(503, "too many sign-ins at once; try again in a moment");
    // Gives the turn back on every way out below, exceptions included; a turn not returned would
    // leave one sign-in fewer at once for good. It is created after the turn was taken, so the 503
    // above releases nothing.
    struct turn_ends {
        std::counting_semaphore<256>& hashing;
        ~turn_ends() { hashing.release(); }
    } turn{hashing_};
    const auto now = clock::now();
    const std::string name = value_of(request.form, "name");
    // An unknown name is not refused here. It goes on with account 0 and the decoy hash, and ends
    // in the same message as a wrong password.
    const auto found = db_.accounts().named(name);
    // Counted before the password is checked, in one step with the decision: attempts sent at
    // once cannot all pass the count before any of them is added to it.
    const auto attempt = limiter_.take(name, found ? found->id : 0, request.address, now);
    if (attempt.wait.count() > 0) {
        // Rounded up to whole seconds: a wait of 1500 is shown as 2, and a wait of 1 as 1 instead
        // of 0.
        const auto seconds = (attempt.wait.count() + 999) / 1000;
        return sign_in_page(request,
                            "Too many failed sign-ins for this account or from this address: "
                            "try again in " +
                                number(seconds) + " seconds.",
                            429);
    }
    // A missing account costs the same hash as a wrong password, so neither shows by its time.
    const std::string& hash = found ? found->password_hash : decoy_hash_;
    // The order of the two operands matters: with the account tested first, a missing one would
    // skip the hash and answer faster.
    if (!password_matches(hash, value_of(request.form, "password")) || !found)
        return sign_in_page(request, "Wrong user or password.", 401);
    // Asked after the password, so an account's state is told only to someone who knows its
    // password. The attempt is not reported as succeeded.
    if (!found->disabled_at.empty())
        return sign_in_page(request, "This account is disabled: an administrator can enable it.",
                            403);
    // take() has already counted this attempt, so a right password has to be reported back to the
    // limiter.
    limiter_.succeeded(attempt, now);
    // The token goes to the browser and its hash to the store. The second random token is the
    // session's CSRF token, and the session's end is kept in the store, as the cookie itself
    // carries no lifetime.
    const std::string token = random_token(32);
    db_.accounts().add_session(token_hash(token), found->id, random_token(16), utc_text(now),
                               utc_text(now + settings_.session_length));
    auto response = redirect("/");
    response.set_cookie = cookie(session_cookie, token, secure(request));
    return response;
}

console_response console::dashboard(const signed_in& user) {
    const auto now = clock::now();
    const auto days = 14;
    const auto per_day = every_day(db_, 0, now, days);
    // This window reaches back 14 times 24 hours from the present moment, while the chart above it
    // counts whole UTC days.
    const std::string since = utc_text(now - std::chrono::hours(24 * days));
    // The second time lies 28 days back, so that the 14 days before the window can be counted too,
    // which status_tags() needs to call a signature rising.
    const auto top =
        db_.lists().signatures(since, utc_text(now - std::chrono::hours(48 * days)), "", 10);
    std::string body = "<h2>Incidents per day, last 14 days (UTC)</h2>" + html::day_chart(per_day) +
                       "<h2>Top signatures, last 14 days</h2><table><tr><th>Signature</th>"
                       "<th>Incidents</th><th>Status</th></tr>";
    for (const auto& s : top)
        body += "<tr><td>" + signature_link(s.id, s.signature) + status_tags(s, since) +
                "</td><td>" + number(s.recent) + "</td><td>" + html_escape(s.answer.status) +
                "</td></tr>";
    body += "</table>";
    const auto regressed = db_.lists().regressed_families(10);
    if (!regressed.empty()) {
        body += "<h2>Regressions</h2><table><tr><th>Error</th><th>Fixed in</th><th>Came back in"
                "</th><th>Since</th></tr>";
        for (const family_summary& f : regressed)
            body += "<tr><td><a href=\"/signature?id=" + number(f.id) + "\">" +
                    family_name(f.parts) + "</a></td><td>" + html_escape(f.fixed_in) + "</td><td>" +
                    regression_tag(f.regressed_in) + "</td><td>" + html::when(f.regressed_at) +
                    "</td></tr>";
        body += "</table>";
    }
    body += "<h2>Newest incidents</h2>" +
            incident_rows(db_.lists().newest_incidents(10, list_characters));
    return page_response(html::page("Overview", user.session.user_name, user.session.csrf, body,
                                    user.session.administrator));
}

// Lists single signatures or whole families, as the view in the query says. signature_list_of()
// reads the window, filter and order once, and the form, the links, the pager and the store calls
// share them, so that each link leads to the list the user sees.
console_response console::signatures(const signed_in& user, const console_request& request) {
    const signature_list list = signature_list_of(request.query, clock::now());
    const long days = list.days;
    const std::string& since = list.since;
    const std::string& filter = list.text;
    const std::string& sort = list.sort;
    const signature_order order = list.order;
    const bool families = value_of(request.query, "view") == "families";
    // One of two literals whatever the query held, so it can be written into links and the form
    // without escaping.
    const std::string view = families ? "families" : "";
    const std::string& before_since = list.before_since;
    const page_key at = html::page_key_of(request.query, counted(order));
    // Links a column's heading to the same list in another order. The page key is left out, since
    // a place in one order means nothing in another, so the new order starts at its first page.
    // The filter is URL-encoded for the query, and then the whole link is escaped for the
    // attribute.
    auto head = [&](const std::string& key, const std::string& label) {
        const std::string link = "/signatures?days=" + number(days) +
                                 "&q=" + html::query_value(filter) + "&sort=" + key +
                                 "&view=" + view;
        return "<th><a href=\"" + html_escape(link) + "\">" + label + "</a></th>";
    };
    // Changes the view and keeps window, filter and order. Here too the page key is dropped,
    // because signatures and families are different lists.
    auto view_link = [&](const std::string& to, const char* label) {
        return "<a href=\"" +
               html_escape("/signatures?days=" + number(days) + "&q=" + html::query_value(filter) +
                           "&sort=" + html::query_value(sort) + "&view=" + to) +
               "\">" + label + "</a>";
    };
    // What the pager's links repeat beside the page key. A parameter left out here would fall back
    // to its default on the next page.
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"days", number(days)}, {"q", filter}, {"sort", sort}, {"view", view}};
    const std::string counts = head("window", "In window") + head("total", "All") +
                               head("first", "First seen") + head("last", "Last seen");
    std::string body =
        "<form method=\"get\" action=\"/signatures\" class=\"filter\"><label>Signature "
        "contains <input type=\"text\" name=\"q\" value=\"" +
        html_escape(filter) +
        "\"></label><label>"
        "Window (days) <input type=\"text\" name=\"days\" value=\"" +
        number(days) +
        "\">"
        "</label><input type=\"hidden\" name=\"sort\" value=\"" +
        html_escape(sort) +
        "\"><input "
        "type=\"hidden\" name=\"view\" value=\"" +
        view +
        "\"><button type=\"submit\">Filter"
        "</button></form><p class=\"views\">" +
        (families ? view_link("", "Each signature") +
                        " <strong>By family (all versions of an error)</strong>"
                  : "<strong>Each signature</strong> " +
                        view_link("families", "By family (all versions of an error)")) +
        "</p>";
    if (families) {
        const auto rows =
            db_.lists().family_page(since, before_since, filter, order, at, page_rows);
        const std::string pager = html::pager("/signatures", kept, rows.previous, rows.next);
        // The count goes by the filter alone, as the window is not passed to it; the rows get the
        // window as well. The same holds for the signatures in the other view.
        body += "<p><span class=\"count\">" + number(db_.lists().family_count(filter)) +
                "</span> families" +
                (filter.empty() ? "" : " of the signatures that hold " + html_escape(filter)) +
                ".</p>" + pager + "<table><tr><th>Family</th><th>Versions</th>" + counts +
                "<th>Fixed in</th></tr>";
        for (const family_summary& f : rows.rows) {
            std::string versions;
            for (const auto& [id, version] : f.versions)
                versions += std::string(versions.empty() ? "" : ", ") +
                            "<a href=\"/signature?id=" + number(id) + "\">" +
                            version_text(version) + "</a>";
            // The cells must follow the order of the headings in `counts`: in the window, all,
            // first seen, last seen.
            body += "<tr><td>" + family_name(f.parts) + regression_tag(f.regressed_in) +
                    "</td><td>" + versions + "</td><td>" + number(f.recent) + "</td><td>" +
                    number(f.incidents) + "</td><td>" + html::when(f.first_seen) + "</td><td>" +
                    html::when(f.last_seen) + "</td><td>" + html_escape(f.fixed_in) + "</td></tr>";
        }
        body += "</table>" + pager;
    } else {
        const auto rows =
            db_.lists().signature_page(since, before_since, filter, order, at, page_rows);
        // Built once, as the same links stand above and below the table.
        const std::string pager = html::pager("/signatures", kept, rows.previous, rows.next);
        body += "<p><span class=\"count\">" + number(db_.lists().signature_count(filter)) +
                "</span> signatures" + (filter.empty() ? "" : " hold " + html_escape(filter)) +
                ".</p>" + pager + "<table><tr><th>Signature</th><th>Project</th><th>Version</th>" +
                counts + "<th>Status</th></tr>";
        for (const auto& s : rows.rows)
            body += "<tr><td>" + signature_link(s.id, s.signature) + status_tags(s, since) +
                    regression_tag(s.regressed_in) + "</td><td>" + html_escape(s.parts.project) +
                    "</td><td>" + html_escape(s.parts.version) + "</td><td>" + number(s.recent) +
                    "</td><td>" + number(s.incidents) + "</td><td>" + html::when(s.first_seen) +
                    "</td><td>" + html::when(s.last_seen) + "</td><td>" +
                    html_escape(s.answer.status) +
                    (s.bug_url.empty() ? std::string()
                                       : " <a class=\"bug\" rel=\"noreferrer\" href=\"" +
                                             html_escape(s.bug_url) + "\">bug</a>") +
                    "</td></tr>";
        body += "</table>" + pager;
    }
    return page_response(html::page("Signatures", user.session.user_name, user.session.csrf, body,
                                    user.session.administrator));
}

// Two separate choices in the query shape this page: `days` sets the chart and the spread, and the
// incident filter sets the list at the end with its count and its export. The forms for changes
// post to paths of their own.
console_response console::signature(const signed_in& user, const console_request& request) {
    const std::int64_t id = number_of(request.query, "id");
    const auto s = db_.signatures().signature(id);
    if (!s)
        return refused(404, "no such signature");
    const std::string& csrf = user.session.csrf;
    const diagnosis& d = s->answer;
    const auto now = clock::now();
    long days = 14;
    const std::string days_text = value_of(request.query, "days");
    // from_chars leaves the 14 in place when the text is empty, is no number or does not fit a
    // long. It reads a leading number, so "30x" gives 30.
    std::from_chars(days_text.data(), days_text.data() + days_text.size(), days);
    // 0 becomes 1 and 1000 becomes 365. every_day() makes one entry per day, so this also bounds
    // the chart.
    days = std::clamp(days, 1L, 365L);
    // The window is whole UTC days, today's included, as the chart shows it.
    const std::string since =
        utc_text(now - std::chrono::hours(24 * (days - 1))).substr(0, 10) + "T00:00:00Z";
    // Uses the same days as the chart: with 1 day `since` is today's midnight in UTC, with 7 days
    // the midnight six days earlier.
    const signature_spread spread = db_.lists().spread_of(id, since);
    std::string windows;
    for (const long choice : {7L, 14L, 30L, 90L, 365L})
        windows += option(number(choice), number(choice) + " days", number(days));
    std::string body =
        "<p>Project " + html_escape(s->parts.project) + ", version " +
        html_escape(s->parts.version) + ", module " + html_escape(s->parts.module) + ", routine " +
        html_escape(s->parts.routine) + ", line " + number(s->parts.line) + ", error " +
        number(s->parts.error_number) + ". " + number(s->incidents) + " incidents, first " +
        html::when(s->first_seen) + ", last " + html::when(s->last_seen) + ". " +
        number(s->notifications) + " notification requests.</p>" +
        family_line(*s, db_.signatures().family_of(id)) +
        "<form method=\"get\" action=\"/signature\" "
        "class=\"filter\"><input type=\"hidden\" name=\"id\" value=\"" +
        number(id) + "\"><label>Window <select name=\"days\">" + windows +
        "</select></label><button "
        "type=\"submit\">Show</button></form><h2>Incidents per day, last " +
        number(days) + " days (UTC)</h2>" + html::day_chart(every_day(db_, id, now, days)) +
        "<p><span "
        "class=\"count\">" +
        number(spread.incidents) +
        "</span> incidents in these days, from <span "
        "class=\"count\">" +
        number(spread.users) +
        "</span> users (told by e-mail address or "
        "login).</p><div class=\"spread\">" +
        count_table("Windows", spread.by_name) + count_table("Version", spread.by_version) +
        count_table("Build", spread.by_build) + "</div><h2>Diagnosis</h2>" + work_line(*s) +
        (d.diagnosed_at.empty() ? ""
                                : "<p class=\"note\">Last written " + html::when(d.diagnosed_at) +
                                      " by " + html_escape(d.diagnosed_by) + ".</p>") +
        html::form(
            "/signature/diagnosis", csrf,
            "<input type=\"hidden\" name=\"id\" value=\"" + number(id) +
                "\"><label>Status <select name=\"status\">" + option("new", "new", d.status) +
                option("investigating", "investigating", d.status) +
                option("resolved", "resolved (the article describes the resolution)", d.status) +
                option("fixed", "fixed (a fix is available)", d.status) +
                "</select></label><label>Fix address <input type=\"url\" name=\"fix_url\" "
                "value=\"" +
                html_escape(d.fix_url) +
                "\"></label><label>Recommended action <select "
                "name=\"action\">" +
                option("", "none", d.action) + option("Retry", "Retry", d.action) +
                option("Restart", "Restart", d.action) + "</select></label>",
            "Save the diagnosis") +
        article_forms(id, csrf, d, db_.signatures().articles_of(id)) +
        work_section(*s, request, csrf) + common_frames(id, s->incidents) +
        "<h2>Incidents, newest first</h2>";
    const incident_filter filter = incident_filter_of(request.query);
    // Name, label and type are written as they stand and must be literals; the value comes from
    // the query and is escaped.
    auto field = [](const char* name, const char* label, const std::string& value,
                    const char* type = "text") {
        return std::string("<label>") + label + " <input type=\"" + type + "\" name=\"" + name +
               "\" value=\"" + html_escape(value) + "\"></label>";
    };
    body += "<form method=\"get\" action=\"/signature\" class=\"filter\"><input "
            "type=\"hidden\" name=\"id\" value=\"" +
            number(id) + "\">" + field("version", "Windows version or build", filter.version) +
            field("platform", "Windows name", filter.platform) +
            field("from", "From (UTC day)", filter.from, "date") +
            field("to", "To", filter.to, "date") +
            field("text", "Notes, description or variables contain", filter.text) +
            "<button type=\"submit\">Filter</button> <a href=\"/signature?id=" + number(id) +
            "\">all incidents</a></form>";
    // The limits bound the page: 50 incidents with 2000 characters of each long text make at most
    // 100000 characters of one kind of text before escaping.
    const auto incidents = db_.lists().incident_page(
        id, filter, html::page_key_of(request.query, false), page_rows, unfolded_characters);
    // The filter goes along in the links because a page key marks a place in the filtered list.
    const std::string pager = html::pager("/signature",
                                          {{"id", number(id)},
                                           {"version", filter.version},
                                           {"platform", filter.platform},
                                           {"from", filter.from},
                                           {"to", filter.to},
                                           {"text", filter.text}},
                                          incidents.previous, incidents.next);
    // Hands the same filter to the export, so the download covers the incidents counted here. No
    // page key is added, so it starts with the first and not with the page on view.
    std::string exported = "/export?signature=" + number(id);
    // The vector is a temporary, but the loop keeps it alive until it ends.
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, std::string>>{{"version", filter.version},
                                                          {"platform", filter.platform},
                                                          {"from", filter.from},
                                                          {"to", filter.to},
                                                          {"text", filter.text}})
        exported += std::string("&") + name + "=" + html::query_value(value);
    body += "<p><span class=\"count\">" + number(db_.lists().incident_count(id, filter)) +
            "</span> incidents match. Export them: " + export_links(exported) + ".</p>" + pager;
    for (const stored_incident& i : incidents.rows) {
        const incident_report& r = i.report;
        body +=
            "<details><summary>Incident " + number(i.number) + ", " + html::when(i.received_at) +
            (r.is_refresh ? " (refresh)" : "") + ": " +
            html_escape(shortened(r.description, list_characters)) + "</summary><p>" +
            "<a href=\"/incident?number=" + number(i.number) + "\">The whole incident</a>. From " +
            html_escape(i.address) + "; user " + contact(r) + "; login " +
            html_escape(r.user_login) + "; " + html_escape(r.os_name) + " " +
            html_escape(r.os_version) + " build " + html_escape(r.os_build) +
            "</p><h3>User's notes</h3><pre>" + html_escape(r.user_notes) +
            "</pre><h3>Variables</h3><pre>" + html_escape(r.context) +
            "</pre><h3>Report</h3><pre>" + html_escape(r.report) + "</pre>" +
            html::form("/incident/delete", csrf,
                       "<input type=\"hidden\" name=\"number\" value=\"" + number(i.number) + "\">",
                       "Delete this incident");
        // The contact is deleted by its e-mail address, so a report without one gets no such
        // button.
        if (!r.user_email.empty())
            body += html::form("/contact/delete", csrf,
                               "<input type=\"hidden\" name=\"email\" value=\"" +
                                   html_escape(r.user_email) + "\">",
                               "Delete everything of " + html_escape(r.user_email));
        body += "</details>";
    }
    body += pager;
    return page_response(
        html::page(s->signature, user.session.user_name, csrf, body, user.session.administrator));
}

// Without a text just the form is shown and the store is not asked. The query's text goes back
// into the form, escaped, so it can be changed and sent again.
console_response console::search(const signed_in& user, const console_request& request) {
    const std::string text = value_of(request.query, "q");
    std::string body =
        "<form method=\"get\" action=\"/search\" class=\"filter\"><label>Incidents whose "
        "e-mail address, user name, login, description, notes, variables, report or signature "
        "contain <input type=\"search\" name=\"q\" value=\"" +
        html_escape(text) +
        "\" autofocus>"
        "</label><button type=\"submit\">Search</button></form>";
    int status = 200;
    if (!text.empty()) {
        // A text the store refuses arrives as invalid_argument. Its message is added below the
        // form, which is in the body already, so the user can correct the text on the same page.
        try {
            const auto found = db_.lists().search(text, html::page_key_of(request.query, true),
                                                  page_rows, list_characters);
            const std::string pager =
                html::pager("/search", {{"q", text}}, found.previous, found.next);
            body += "<p><span class=\"count\">" + number(db_.lists().search_count(text)) +
                    "</span> incidents hold " + html_escape(text) +
                    ", newest first. Export them: " +
                    export_links("/export?q=" + html::query_value(text)) + ".</p>" + pager +
                    incident_rows(found.rows) + pager;
        } catch (const std::invalid_argument& refusal) {
            status = 400;
            body += "<p><strong>" + html_escape(refusal.what()) + ".</strong></p>";
        }
    }
    auto response = page_response(html::page("Search", user.session.user_name, user.session.csrf,
                                             body, user.session.administrator));
    // page_response is given no status, so the 400 of a refused search is set afterwards.
    response.status = status;
    return response;
}

// Exports the hits of a search or the filtered incidents of one signature; a search text wins when
// both are given. One response holds one part. The next part's address is in the Link header and,
// in JSON, also in "next", which is null on the last part.
console_response console::export_incidents(const console_request& request) {
    const bool json = value_of(request.query, "format") == "json";
    const std::string text = value_of(request.query, "q");
    const std::int64_t signature_id = number_of(request.query, "signature");
    const incident_filter filter = incident_filter_of(request.query);
    // The signature is looked up only without a search text, as a search spans all signatures.
    if (text.empty() && !db_.signatures().signature(signature_id))
        return refused(404, "no such signature");
    // The part's query without its page key, for the link to the next part.
    std::vector<std::pair<std::string, std::string>> kept = {{"format", json ? "json" : "csv"}};
    // The names are the ones this method reads from its own query, so the next part repeats the
    // same choice.
    if (text.empty())
        kept.insert(kept.end(), {{"signature", number(signature_id)},
                                 {"version", filter.version},
                                 {"platform", filter.platform},
                                 {"from", filter.from},
                                 {"to", filter.to},
                                 {"text", filter.text}});
    else
        kept.emplace_back("q", text);
    // Read whole a few at a time, until the part is as long as it may be.
    page_key at = html::page_key_of(request.query, true);
    std::string rows;
    std::int64_t written = 0;
    std::optional<page_key> next;
    // The limits are tested between reads, so the last read can carry a part somewhat past
    // export_bytes. The first read happens in any case: with no incidents it leaves `next` empty,
    // and the answer is a valid file without rows.
    do {
        list_page<stored_incident> part;
        try {
            part = text.empty() ? db_.lists().incident_page(signature_id, filter, at, export_read)
                                : db_.lists().search(text, at, export_read);
        } catch (const std::invalid_argument& refusal) {
            // Nothing has been sent yet, so the refusal can still replace the whole answer.
            return refused(400, refusal.what());
        }
        for (const stored_incident& i : part.rows) {
            // `written` counts across the reads, so the comma also falls between the last row of
            // one read and the first of the next.
            if (json && written > 0)
                rows += ',';
            rows += json ? incident_json(i) : incident_csv(i);
            ++written;
        }
        next = part.next;
        if (next)
            at = *next;
    } while (next && written < export_rows && rows.size() < export_bytes);
    console_response response;
    std::string next_part;
    // Still set when a limit ended the loop with incidents left. After the last page it is empty,
    // and no link is given.
    if (next) {
        next_part = html::page_address("/export", kept, next);
        response.headers.emplace_back("Link", "<" + next_part + ">; rel=\"next\"");
    }
    response.headers.emplace_back("Content-Disposition",
                                  std::string("attachment; filename=\"incidents.") +
                                      (json ? "json" : "csv") + "\"");
    if (json) {
        response.content_type = "application/json";
        response.body = "{\"incidents\":[" + rows +
                        "],\"next\":" + (next ? json_string(next_part) : std::string("null")) +
                        "}\n";
    } else {
        response.content_type = "text/csv; charset=utf-8";
        // The head line is repeated in each part, so each download can be read on its own.
        response.body = incident_csv_head() + rows;
    }
    return response;
}

// Shows one incident with its long texts cut at page_characters, and links to the whole text where
// one was cut. The texts come from the table report_texts, so an entry added there appears here
// and at /incident/text.
console_response console::incident(const signed_in& user, const console_request& request) {
    const auto found = db_.incidents().incident(number_of(request.query, "number"));
    if (!found)
        return refused(404, "no such incident");
    const stored_incident& i = *found;
    const incident_report& r = i.report;
    const std::string csrf = user.session.csrf;
    // Cuts before it escapes, so that no entity is split.
    auto part = [](const std::string& text) {
        return html_escape(shortened(text, page_characters));
    };
    std::string body =
        "<p>Signature " + signature_link(i.signature_id, i.signature) + ", received " +
        html::when(i.received_at) + (r.is_refresh ? " (a refresh)" : "") + " from " +
        part(i.address) + ".</p><p>User " + part(r.user_full_name) + " &lt;" + part(r.user_email) +
        "&gt;; login " + part(r.user_login) + "; " + part(r.os_name) + " " + part(r.os_version) +
        " build " + part(r.os_build) + "; " +
        (r.proxy_server.empty() ? std::string("no proxy")
                                : "proxy " + part(r.proxy_server) + ":" + part(r.proxy_port) +
                                      (r.use_proxy ? " (used)" : " (not used)")) +
        "</p>";
    // Gets the whole variables and not the shortened text shown further down, so that cut does not
    // affect the stack.
    body += stack_frames_html(r.context, settings_.symbols);
    for (const report_text& t : report_texts) {
        const std::string& value = r.*t.field;
        // The report goes to report_view() instead of a plain block, and its link is there whether
        // or not the text was cut, since the view differs from the report as sent.
        if (t.field == &incident_report::report) {
            body += "<h2>Report</h2><p><a href=\"/incident/text?number=" + number(i.number) +
                    "&amp;field=report\">The report as sent</a> (its markup as text).</p>" +
                    report_view(value, page_characters);
            continue;
        }
        body += std::string("<h2>") + t.label + "</h2><pre>" + part(value) + "</pre>";
        // A changed size tells that the text was cut. Comparing value.size() with the limit would
        // not do, as one is in bytes and the other in characters: 15000 characters of two bytes
        // each are 30000 bytes and still within 20000 characters.
        if (shortened(value, page_characters).size() != value.size())
            body += "<p class=\"note\">Shortened to " + number(page_characters) +
                    " characters of " + number(static_cast<std::int64_t>(value.size())) +
                    " bytes: <a href=\"/incident/text?number=" + number(i.number) +
                    "&amp;field=" + t.name + "\">the whole text</a>.</p>";
    }
    body += html::form("/incident/delete", csrf,
                       "<input type=\"hidden\" name=\"number\" value=\"" + number(i.number) + "\">",
                       "Delete this incident");
    return page_response(html::page("Incident " + number(i.number), user.session.user_name, csrf,
                                    body, user.session.administrator));
}

// Returns one long text uncut. The name must be one in report_texts, so other members of a report
// cannot be asked for here.
console_response console::incident_text(const console_request& request) {
    const std::string name = value_of(request.query, "field");
    const auto text = std::find_if(std::begin(report_texts), std::end(report_texts),
                                   [&](const report_text& t) { return name == t.name; });
    if (text == std::end(report_texts))
        return refused(404, "no such text of an incident");
    const auto found = db_.incidents().incident(number_of(request.query, "number"));
    if (!found)
        return refused(404, "no such incident");
    console_response response;
    // Sent as plain text, so the markup in a report is shown as text and the body needs no
    // escaping.
    response.content_type = "text/plain; charset=utf-8";
    // The arrow binds tighter than the pointer to member, so this reads the member that
    // text->field names.
    response.body = found->report.*text->field;
    return response;
}

console_response console::save_diagnosis(const signed_in& user, const console_request& request) {
    const std::int64_t id = number_of(request.form, "id");
    diagnosis d;
    d.status = value_of(request.form, "status");
    d.fix_url = value_of(request.form, "fix_url");
    d.action = value_of(request.form, "action");
    // Taken from the session and not from the form, so a user cannot write a diagnosis under
    // another name.
    d.diagnosed_by = user.session.user_name;
    // An unknown id is answered 404 here; what save() itself refuses becomes a 400 with its
    // reason.
    if (!db_.signatures().signature(id))
        return refused(404, "no such signature");
    std::int64_t queued = 0;
    try {
        queued = db_.diagnoses().save(id, d, utc_text(clock::now()));
    } catch (const std::invalid_argument& e) {
        return refused(400, e.what());
    }
    // The callback may be empty, and calling an empty std::function throws. It runs after save()
    // has returned, and only when that queued something.
    if (queued > 0 && queued_)
        queued_();
    return redirect("/signature?id=" + number(id));
}

// Saves, adds, removes or makes default one language's article, as the path says, and returns to
// the signature's page. The user's name and one time are passed along with each change.
console_response console::change_article(const signed_in& user, const console_request& request) {
    const std::int64_t id = number_of(request.form, "id");
    if (!db_.signatures().signature(id))
        return refused(404, "no such signature");
    const std::string language = value_of(request.form, "language");
    const std::string now = utc_text(clock::now());
    const std::string& by = user.session.user_name;
    try {
        if (request.path == "/signature/article/remove") {
            db_.signatures().remove_article(id, language, now, by);
        } else if (request.path == "/signature/article/default") {
            db_.signatures().make_default_language(id, language, now, by);
        } else {
            // The last argument is true for the form that adds a language, which sends a hidden
            // "add" field; the form of an existing article sends none. This is how save_article()
            // can tell the two apart.
            db_.signatures().save_article(id, {language, value_of(request.form, "article")}, now,
                                          by, !value_of(request.form, "add").empty());
        }
    } catch (const std::invalid_argument& e) {
        return refused(400, e.what());
    }
    return redirect("/signature?id=" + number(id));
}

// Shows two lists with different limits: the requests are paged by key, while the mails end at the
// newest 200 and have no pager.
console_response console::notifications(const signed_in& user, const console_request& request) {
    const auto requests =
        db_.notifications().page(html::page_key_of(request.query, true), page_rows);
    const std::string pager = html::pager("/notifications", {}, requests.previous, requests.next);
    std::string body = "<h2>Requests</h2><p><span class=\"count\">" +
                       number(db_.notifications().count()) + "</span> requests, newest first.</p>" +
                       pager +
                       "<table><tr><th>Signature</th><th>Address</th><th>Incident</th>"
                       "<th>Requested</th><th>Mailed for</th></tr>";
    for (const auto& n : requests.rows)
        body += "<tr><td>" + signature_link(n.signature_id, n.signature) + "</td><td>" +
                html_escape(n.email) + "</td><td>" + number(n.incident) + "</td><td>" +
                html::when(n.requested_at) + "</td><td>" + html_escape(n.notified_status) +
                "</td></tr>";
    body += "</table>" + pager;
    body += "<h2>Mail</h2><p class=\"note\">The newest 200 mails.</p>"
            "<table><tr><th>To</th><th>Subject</th><th>Queued</th>"
            "<th>Attempts</th><th>State</th><th>Last error</th></tr>";
    for (const auto& m : db_.outbox().recent(200)) {
        // The order decides: a sent mail is shown as sent whatever else it holds, then one given
        // up, and a mail with neither time is waiting. The text is already HTML from html::when,
        // so the row below writes it unescaped.
        const std::string state = !m.sent_at.empty() ? "sent " + html::when(m.sent_at)
                                  : !m.failed_at.empty()
                                      ? "failed, given up " + html::when(m.failed_at)
                                      : "waiting, next " + html::when(m.next_attempt_at);
        // The subject is not read from a field of its own: it is the first of the pair that
        // mail_text() makes from the mail.
        body += "<tr><td>" + html_escape(m.recipient) + "</td><td>" +
                html_escape(mail_text(m).first) + "</td><td>" + html::when(m.queued_at) +
                "</td><td>" + number(m.attempts) + "</td><td>" + state + "</td><td>" +
                html_escape(m.last_error) + "</td></tr>";
    }
    body += "</table>";
    return page_response(html::page("Notifications", user.session.user_name, user.session.csrf,
                                    body, user.session.administrator));
}

} // namespace tarquel::site
