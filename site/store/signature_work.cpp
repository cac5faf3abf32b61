// Staff's work on a signature: its assignee, its bug link, internal comments, and the history
// of every change made to it.
#include "site/store/signatures.h"

#include "site/logic/web_address.h"

#include <stdexcept>

namespace tarquel::site {

namespace {

// Whether the signature is there: a change of none is refused as such.
void check_signature(database& db, std::int64_t signature_id) {
    // Runs inside the caller's transaction, so the row found here is still there for the writes
    // that follow. The exception leaves the transaction's work and rolls it back.
    if (db.query("SELECT id FROM signatures WHERE id = $1", {signature_id}).empty())
        throw std::invalid_argument("no such signature");
}

} // namespace

// Opens no transaction of its own: callers run it within theirs, after the change it describes, so
// that the change and its history row are committed or rolled back together.
void signature_store::record_change(std::int64_t signature_id, const std::string& change,
                                    const std::string& detail, const std::string& by,
                                    const std::string& now) {
    // The order here is time, then person, the reverse of the function's own parameters. Both are
    // strings, so a swap would compile and store each in the other's column.
    db_->query("INSERT INTO signature_history (signature_id, changed_at, changed_by, change, "
               "detail) VALUES ($1, $2, $3, $4, $5)",
               {signature_id, now, by, change, detail});
}

void signature_store::assign_signature(std::int64_t signature_id, const std::string& assignee,
                                       const std::string& by, const std::string& now) {
    db_->transact([&] {
        check_signature(*db_, signature_id);
        // Stays null when `assignee` is empty, and so clears the nullable reference to users; 0 or
        // an empty text would be taken for a user's id.
        sql_value user = nullptr;
        if (!assignee.empty()) {
            const auto found = db_->query("SELECT id FROM users WHERE name = $1", {assignee});
            if (found.empty())
                throw std::invalid_argument("there is no user " + assignee);
            user = found[0].integer(0);
        }
        // The inner SELECT finds no user for a null assigned_to, and COALESCE turns that into "",
        // the same text that `assignee` has for no one, so the two compare directly. at(0) holds
        // because check_signature found the row in this transaction.
        const std::string was =
            db_->query("SELECT COALESCE((SELECT u.name FROM users u WHERE u.id = s.assigned_to), "
                       "'') FROM signatures s WHERE s.id = $1",
                       {signature_id})
                .at(0)
                .text(0);
        // Leaves only the lambda: the transaction still commits, with nothing written, so
        // assigning the same user twice gives one history row.
        if (was == assignee)
            return;
        db_->query("UPDATE signatures SET assigned_to = $2 WHERE id = $1", {signature_id, user});
        record_change(signature_id, "assignment",
                      assignee.empty() ? "assigned to no one" : "assigned to " + assignee, by, now);
    });
}

void signature_store::set_bug_url(std::int64_t signature_id, const std::string& url,
                                  const std::string& by, const std::string& now) {
    // Refused before the transaction starts, so a bad address never waits for the write lock. An
    // empty one passes, as it removes the link.
    if (!url.empty() && !is_web_address(url))
        throw std::invalid_argument("the bug link is an http:// or https:// address");
    db_->transact([&] {
        check_signature(*db_, signature_id);
        // The UPDATE does the comparison itself: it returns an id only when the stored link
        // differs. Setting the link already there, or removing one that is not there, returns no
        // row and leaves no history. A missing signature would look just the same, which is why
        // check_signature comes first.
        if (db_->query("UPDATE signatures SET bug_url = $2 WHERE id = $1 AND bug_url <> $2 "
                       "RETURNING id",
                       {signature_id, url})
                .empty())
            return;
        record_change(signature_id, "bug link", url.empty() ? "removed" : url, by, now);
    });
}

void signature_store::add_comment(std::int64_t signature_id, const std::string& body,
                                  const std::string& by, const std::string& now) {
    // Blanks, tabs and line breaks alone count as empty, but an accepted body is stored as given,
    // with its outer whitespace.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos)
        throw std::invalid_argument("the comment is empty");
    // Counted in bytes, not characters: 65536 bytes pass and 65537 do not, so a text of two-byte
    // UTF-8 letters may have 32768 of them.
    if (body.size() > longest_comment)
        throw std::invalid_argument("the comment is longer than 64 KB");
    db_->transact([&] {
        check_signature(*db_, signature_id);
        // The new row's id is needed for the history, which names the comment by number ("comment
        // 7 written") and does not repeat its text.
        const std::int64_t id =
            db_->query("INSERT INTO signature_comments (signature_id, author, written_at, body) "
                       "VALUES ($1, $2, $3, $4) RETURNING id",
                       {signature_id, by, now, body})
                .at(0)
                .integer(0);
        record_change(signature_id, "comment", "comment " + std::to_string(id) + " written", by,
                      now);
    });
}

list_page<signature_comment> signature_store::comment_page(std::int64_t signature_id,
                                                           const page_key& at, std::int64_t size) {
    // The rows are read by position below, so the SELECT's column order must match the fields of
    // signature_comment.
    const auto found = keyset_page(*db_,
                                   {"SELECT id, author, written_at, body FROM signature_comments "
                                    "WHERE signature_id = $1",
                                    "id",
                                    "id",
                                    {signature_id}},
                                   at, size);
    list_page<signature_comment> result{{}, found.previous, found.next};
    for (const sql_row& row : found.rows)
        result.rows.push_back({row.integer(0), row.text(1), row.text(2), row.text(3)});
    return result;
}

// COUNT(*) gives one row even when nothing matches, so at(0) holds; a signature that does not
// exist counts 0 rather than raising.
std::int64_t signature_store::comment_count(std::int64_t signature_id) {
    return db_
        ->query("SELECT COUNT(*) FROM signature_comments WHERE signature_id = $1", {signature_id})
        .at(0)
        .integer(0);
}

list_page<signature_change> signature_store::history_page(std::int64_t signature_id,
                                                          const page_key& at, std::int64_t size) {
    const auto found = keyset_page(*db_,
                                   {"SELECT id, changed_at, changed_by, change, detail FROM "
                                    "signature_history WHERE signature_id = $1",
                                    "id",
                                    "id",
                                    {signature_id}},
                                   at, size);
    // The keys of the neighbouring pages are passed on as keyset_page gave them; only the rows are
    // converted, in the order of signature_change's fields.
    list_page<signature_change> result{{}, found.previous, found.next};
    for (const sql_row& row : found.rows)
        result.rows.push_back({row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4)});
    return result;
}

std::int64_t signature_store::history_count(std::int64_t signature_id) {
    return db_
        ->query("SELECT COUNT(*) FROM signature_history WHERE signature_id = $1", {signature_id})
        .at(0)
        .integer(0);
}

} // namespace tarquel::site
