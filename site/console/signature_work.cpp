// Staff's work on a signature's page: who it is assigned to, the bug filed for it, internal
// comments and the history of every change, each list paged by its own keys.
#include "site/console/console.h"

#include "site/console/html.h"
#include "site/console/list_query.h"
#include "site/console/answers.h"
#include "site/console/signature_work.h"
#include "site/logic/utc_time.h"

#include <stdexcept>

namespace tarquel::site {

namespace {

// Rows on one page of the comments and, separately, of the history.
constexpr std::int64_t work_rows = 20;

std::string number(std::int64_t value) { return std::to_string(value); }

// Lets each of the section's forms name its signature; changed reads it back from the posted form.
std::string hidden_id(std::int64_t id) {
    return "<input type=\"hidden\" name=\"id\" value=\"" + number(id) + "\">";
}

// The page's address kept by a list's pager: the signature and its window.
std::vector<std::pair<std::string, std::string>> kept_of(std::int64_t id,
                                                         const console_request& request) {
    // The lists' own keys are left out, so turning a page in one list takes the other back to its
    // first page.
    std::vector<std::pair<std::string, std::string>> kept = {{"id", number(id)}};
    // Kept only when given, so links do not gain an empty days value.
    if (const std::string days = value_of(request.query, "days"); !days.empty())
        kept.emplace_back("days", days);
    return kept;
}

// A change of the signature's work, or its refusal with the reason; back to its page.
template <class Change>
console_response changed(store& db, const console_request& request, Change change) {
    // A missing or unreadable id becomes 0 and goes through the same lookup as any other.
    const std::int64_t id = number_of(request.form, "id");
    // Checked before the change runs, so an unknown signature is answered with 404 and change is
    // never called.
    if (!db.signatures().signature(id))
        return refused(404, "no such signature");
    try {
        // The time is taken once here and handed to the change as text, so the callers need no
        // clock.
        change(id, utc_text(clock::now()));
    } catch (const std::invalid_argument& e) {
        // Only invalid_argument counts as a refusal whose reason is shown; other exceptions pass
        // on to the caller.
        return refused(400, e.what());
    }
    // The address carries the id alone, so a days value from the page before is not kept.
    return redirect("/signature?id=" + number(id));
}

} // namespace

// Each missing part is replaced by words, so the line reads as a sentence either way: "Status
// open, no bug filed, assigned to no one." The bug's link is both address and text, escaped in
// each place, and noreferrer keeps the console's address from the linked site.
std::string work_line(const signature_summary& s) {
    return "<p class=\"work\">Status <strong>" + html_escape(s.answer.status) + "</strong>" +
           (s.bug_url.empty()
                ? std::string(", no bug filed")
                : ", bug <a class=\"bug\" rel=\"noreferrer\" href=\"" + html_escape(s.bug_url) +
                      "\">" + html_escape(s.bug_url) + "</a>") +
           ", " +
           (s.assignee.empty() ? std::string("assigned to no one")
                               : "assigned to <strong>" + html_escape(s.assignee) + "</strong>") +
           ".</p>";
}

// Puts the three forms first, then the comments and the history, each list with its own count, key
// prefix and pager. The forms post to addresses of their own and carry the signature's id in a
// hidden field.
std::string console::work_section(const signature_summary& s, const console_request& request,
                                  const std::string& csrf) {
    // The empty value stands for no assignee. When no account below is marked selected, the
    // browser shows this first option.
    std::string users = "<option value=\"\">no one</option>";
    for (const account& a : db_.accounts().all())
        users += "<option value=\"" + html_escape(a.name) + "\"" +
                 (a.name == s.assignee ? " selected" : "") + ">" + html_escape(a.name) +
                 "</option>";
    std::string body =
        "<h2>Work on this signature</h2><p class=\"note\">Internal: comments and the history are "
        "shown only here, never to the users who report the error.</p><div class=\"spread\">" +
        html::form("/signature/assign", csrf,
                   hidden_id(s.id) + "<label>Assigned to <select name=\"assignee\">" + users +
                       "</select></label>",
                   "Assign") +
        html::form("/signature/bug", csrf,
                   hidden_id(s.id) +
                       "<label>Bug link (http:// or https://) <input type=\"text\" "
                       "name=\"bug_url\" value=\"" +
                       html_escape(s.bug_url) + "\"></label>",
                   "Save the bug link") +
        "</div>" +
        html::form("/signature/comment", csrf,
                   hidden_id(s.id) + "<label>Internal comment <textarea name=\"comment\">"
                                     "</textarea></label>",
                   "Add the comment");
    // Shared by both pagers, since each link must lead back to the same signature and window.
    const auto kept = kept_of(s.id, request);
    // The prefix must match the one given to pager below, or the links would carry keys that are
    // not read back. The key is read as a number, so a malformed one shows the first page.
    const auto comments = db_.signatures().comment_page(
        s.id, html::page_key_of(request.query, true, "comment_"), work_rows);
    const std::string comment_pager =
        html::pager("/signature", kept, comments.previous, comments.next, "comment_");
    // The count covers all the signature's comments, not just the rows of this page.
    body += "<h3>Comments</h3><p><span class=\"count\">" +
            number(db_.signatures().comment_count(s.id)) + "</span> comments, newest first.</p>" +
            comment_pager;
    // A comment's body stands in a pre element, so its line breaks show without being turned into
    // markup.
    for (const signature_comment& c : comments.rows)
        body += "<div class=\"comment\"><p class=\"note\">" + html_escape(c.author) + ", " +
                html::when(c.written_at) + "</p><pre>" + html_escape(c.body) + "</pre></div>";
    body += comment_pager;
    // Uses its own prefix, so comment_after and history_after can stand in one query without being
    // mistaken for each other.
    const auto history = db_.signatures().history_page(
        s.id, html::page_key_of(request.query, true, "history_"), work_rows);
    const std::string history_pager =
        html::pager("/signature", kept, history.previous, history.next, "history_");
    body += "<h3>History</h3><p><span class=\"count\">" +
            number(db_.signatures().history_count(s.id)) + "</span> changes, newest first.</p>" +
            history_pager +
            "<table class=\"history\"><tr><th>When</th><th>Who</th><th>Change</th><th>What"
            "</th></tr>";
    for (const signature_change& c : history.rows)
        body += "<tr><td>" + html::when(c.changed_at) + "</td><td>" + html_escape(c.changed_by) +
                "</td><td>" + html_escape(c.change) + "</td><td>" + html_escape(c.detail) +
                "</td></tr>";
    // The pager is repeated under the table, as under the comments, so a reader at the end of a
    // page can go on from there.
    return body + "</table>" + history_pager;
}

// Captures by reference are fine here because changed runs the lambda before it returns. The
// user's name is passed along as the one who made the change.
console_response console::assign_signature(const signed_in& user, const console_request& request) {
    return changed(db_, request, [&](std::int64_t id, const std::string& now) {
        db_.signatures().assign_signature(id, value_of(request.form, "assignee"),
                                          user.session.user_name, now);
    });
}

// An empty bug_url is passed on like any other; a link the store rejects with invalid_argument
// comes back as a 400 with its reason.
console_response console::set_bug_url(const signed_in& user, const console_request& request) {
    return changed(db_, request, [&](std::int64_t id, const std::string& now) {
        db_.signatures().set_bug_url(id, value_of(request.form, "bug_url"), user.session.user_name,
                                     now);
    });
}

// The author is taken from the session, never from the form.
console_response console::add_comment(const signed_in& user, const console_request& request) {
    return changed(db_, request, [&](std::int64_t id, const std::string& now) {
        db_.signatures().add_comment(id, value_of(request.form, "comment"), user.session.user_name,
                                     now);
    });
}

} // namespace tarquel::site
