// The administrators' pages of the console: the accounts (add, disable and enable, make or end
// an administrator, reset a password) and the symbol files (upload, list, remove).
#include "site/console/answers.h"
#include "site/console/console.h"
#include "site/console/html.h"
#include "site/console/list_query.h"
#include "site/console/passwords.h"
#include "site/logic/account_rules.h"
#include "site/logic/utc_time.h"

#include <algorithm>
#include <stdexcept>

namespace tarquel::site {

namespace {

// The text goes in as HTML, unescaped, here and in the refusal below. Callers escape names, keys
// and error texts themselves, which lets a message carry markup such as the code element around a
// made password.
std::string done(const std::string& text) { return "<p class=\"done\">" + text + "</p>"; }
std::string refusal(const std::string& text) {
    return "<p class=\"refused\"><strong>" + text + "</strong></p>";
}

// The value is escaped because it sits inside a quoted attribute, where a bare quote would end it.
// The name is not, so it has to be a literal from the code.
std::string hidden(const char* name, const std::string& value) {
    return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" +
           html_escape(value) + "\">";
}

// A password given in a form, or one made when none was: then shown once on the page.
struct chosen_password {
    // The password in plain text. It is needed past the hashing, since the note on the page shows
    // it when it was made here.
    std::string password;
    // True when the form's field was empty. It alone decides whether the page shows the password;
    // one typed by the administrator is not repeated.
    bool made = false;
};
// An empty field means "make one" and not an empty password, as the placeholders in the forms say.
// Nothing is checked here: user_action puts both kinds through password_refusal.
chosen_password password_of(const console_request& request) {
    const std::string given = value_of(request.form, "password");
    if (!given.empty())
        return {given, false};
    return {random_token(12), true};
}

// Gives an empty string for a typed password, so it can be appended to a message in either case.
// It starts with a space because it follows a finished sentence.
std::string made_password_note(const std::string& name, const chosen_password& chosen) {
    return chosen.made ? " The password of " + html_escape(name) + " is <code class=\"secret\">" +
                             html_escape(chosen.password) +
                             "</code>: it is shown this once, pass it on now."
                       : "";
}

// Whole MiB, rounded down by the integer division: 1,572,864 bytes (one and a half MiB) read as "1
// MiB", and anything under 1,048,576 as "0 MiB".
std::string megabytes(std::uintmax_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

} // namespace

// Builds the whole page around a message that is already HTML, so callers must have escaped what
// they put in it. user_action answers through this method after successes and most refusals, with
// the matching status; the accounts are read during the call, so the table shows a change just
// made.
console_response console::users(const signed_in& user, const std::string& message, int status) {
    const std::string& csrf = user.session.csrf;
    std::string body =
        message +
        "<p class=\"note\">Administrators manage the accounts and the symbol files; staff "
        "answer the errors. A disabled account cannot sign in, and its sessions and API tokens "
        "end at once. There is always one enabled administrator at least.</p>"
        "<table><tr><th>User</th><th>Role</th><th>State</th><th>Since</th><th>Change</th>"
        "<th>Reset the password</th></tr>";
    for (const account& a : db_.accounts().all()) {
        const std::string id = std::to_string(a.id);
        // Makes one button as a form of its own, carrying the account's id and the name of the
        // change. The names must be ones that the table in user_action knows, otherwise the button
        // is answered with 404.
        auto change = [&](const char* what, const char* label) {
            return html::form("/users/change", csrf, hidden("id", id) + hidden("change", what),
                              label);
        };
        // An empty disabled_at means the account is enabled; otherwise it holds the time of
        // disabling. The role and this field pick one button of each pair, so an administrator is
        // offered "Make staff" and a disabled account "Enable". The reader's own row has the same
        // buttons and is only marked "(you)".
        body +=
            "<tr><td>" + html_escape(a.name) + (a.id == user.session.user_id ? " (you)" : "") +
            "</td><td>" + (a.administrator ? "administrator" : "staff") + "</td><td>" +
            (a.disabled_at.empty() ? std::string("enabled")
                                   : "disabled " + html::when(a.disabled_at)) +
            "</td><td>" + html::when(a.created_at) + "</td><td>" +
            (a.administrator ? change("end_administrator", "Make staff")
                             : change("make_administrator", "Make administrator")) +
            (a.disabled_at.empty() ? change("disable", "Disable") : change("enable", "Enable")) +
            "</td><td>" +
            html::form("/users/reset", csrf,
                       hidden("id", id) +
                           "<label>New password <input type=\"password\" name=\"password\" "
                           "autocomplete=\"new-password\" placeholder=\"empty: make one\">"
                           "</label>",
                       "Reset") +
            "</td></tr>";
    }
    body += "</table><h2>Add an account</h2>" +
            html::form("/users/add", csrf,
                       "<label>User <input type=\"text\" name=\"name\" maxlength=\"64\" "
                       "autocomplete=\"off\"></label><label>Password <input type=\"password\" "
                       "name=\"password\" autocomplete=\"new-password\" placeholder=\"empty: "
                       "make one\"></label><label><input type=\"checkbox\" name=\"administrator\" "
                       "value=\"1\"> Administrator</label>",
                       "Add the account") +
            "<p class=\"note\">A password has at least " + std::to_string(shortest_password) +
            " characters; left empty, one is made and shown once. The command line makes "
            "accounts too: <code>tarquel-site add-user NAME [--role administrator]</code>.</p>";
    return page_response(
        html::page("Users", user.session.user_name, csrf, body, user.session.administrator),
        status);
}

// Serves the three forms of the users page. A change of role or state is finished in the first
// branch; adding and resetting share the rest, because both need a password chosen, checked and
// hashed before anything is stored. Any path other than /users/change and /users/add is taken as a
// reset.
console_response console::user_action(const signed_in& user, const console_request& request) {
    const std::string now = utc_text(clock::now());
    if (request.path == "/users/change") {
        // The words a form may send and the change each stands for. The order matters: the
        // sentences in told below are picked by the position in this table.
        static const std::pair<const char*, account_change> changes[] = {
            {"make_administrator", account_change::make_administrator},
            {"end_administrator", account_change::end_administrator},
            {"disable", account_change::disable},
            {"enable", account_change::enable}};
        // The text of the form is looked up and never used as it stands, so an unknown word ends
        // at std::end(changes) and is refused together with an unknown account.
        const std::string asked = value_of(request.form, "change");
        const auto change =
            std::ranges::find_if(changes, [&](const auto& c) { return asked == c.first; });
        const auto target = db_.accounts().of(number_of(request.form, "id"));
        if (change == std::end(changes) || !target)
            return users(user, refusal("No such account or change."), 404);
        // The store may refuse a change by throwing std::invalid_argument. Its reason is shown
        // with 409 beside the account's name; other exceptions pass through to the caller.
        try {
            db_.accounts().change(target->id, change->second, now);
        } catch (const std::invalid_argument& why) {
            return users(user,
                         refusal(html_escape(target->name) + ": " + html_escape(why.what()) + "."),
                         409);
        }
        // Runs parallel to changes: "disable" is at index 2 there, and told[2] is the sentence
        // about a disabled account. A new change needs an entry at the same place in both.
        static const char* const told[] = {"is an administrator now", "is staff now",
                                           "is disabled: its sessions and API tokens ended",
                                           "is enabled"};
        return users(
            user, done(html_escape(target->name) + " " + told[change - std::begin(changes)] + "."));
    }
    const bool adding = request.path == "/users/add";
    // The name comes from the form only when adding. For a reset it stays empty, and the messages
    // use the name of the stored account instead.
    const std::string name = adding ? value_of(request.form, "name") : std::string();
    const auto target =
        adding ? std::optional<account>() : db_.accounts().of(number_of(request.form, "id"));
    // After this check one of two things holds: the new name is acceptable, or target has a value.
    // The reset at the end relies on the second when it dereferences target.
    if (adding) {
        if (const std::string why = account_name_refusal(name); !why.empty())
            return users(user,
                         refusal("The account " + html_escape(name) +
                                 " is not added: " + html_escape(why) + "."),
                         400);
    } else if (!target) {
        return users(user, refusal("No such account."), 404);
    }
    // A made password passes the same check as a typed one. The check comes before the wait for a
    // hashing turn, so a password that is refused takes no turn from others.
    const chosen_password chosen = password_of(request);
    if (const std::string why = password_refusal(chosen.password); !why.empty())
        return users(user, refusal("Nothing is changed: " + html_escape(why) + "."), 400);
    // Each hash takes 64 MiB: made in a turn, as a sign-in's is.
    if (!hashing_.try_acquire_for(settings_.hash_wait))
        return refused(503, "too many passwords are being hashed at once; try again in a moment");
    // From here a turn of hashing_ is held, and each way out must give it back exactly once. A
    // turn that was kept would leave one fewer for later hashes, sign-ins included.
    std::string hash;
    try {
        hash = hash_password(chosen.password);
    } catch (...) {
        // Released before rethrowing, because the release after the block is not reached when
        // hash_password throws.
        hashing_.release();
        throw;
    }
    // Given back before the store is written and the page built, so the turn covers the hashing
    // alone.
    hashing_.release();
    if (adding) {
        // A false result means the name is taken, which is why it is not looked up beforehand. The
        // checkbox sends "1" when ticked and nothing otherwise, so an unticked box adds a staff
        // account.
        if (!db_.accounts().add(name, hash, now, value_of(request.form, "administrator") == "1"))
            return users(user, refusal("There is already a user " + html_escape(name) + "."), 409);
        return users(user, done("The account " + html_escape(name) + " is added." +
                                made_password_note(name, chosen)));
    }
    db_.accounts().reset_password(target->id, hash);
    return users(user,
                 done("The password of " + html_escape(target->name) +
                      " is reset; its sessions ended." + made_password_note(target->name, chosen)));
}

// Shows the symbol files under a message that is already HTML, as the users page does;
// symbol_action answers through it as well. Without a symbol store the page only explains how to
// start the site with one, and the return there keeps the code below from using a missing store.
console_response console::symbol_files(const signed_in& user, const std::string& message,
                                       int status) {
    const std::string& csrf = user.session.csrf;
    std::string body = message;
    if (!settings_.symbols) {
        body += "<p>This site keeps no symbol files: start it with <code>--symbols DIR</code> "
                "(beside a <code>sqlite:PATH</code> store they are kept in PATH.symbols).</p>";
        return page_response(html::page("Symbol files", user.session.user_name, csrf, body, true),
                             status);
    }
    symbol_store& files = settings_.symbols->store();
    // The smaller of the store's own limit and the site's upload limit, since an upload has to
    // pass both. With 256 MiB and 64 MiB the page names 64 MiB.
    const std::uintmax_t largest =
        std::min<std::uintmax_t>(files.file_limit(), settings_.upload_limit);
    body += "<p class=\"note\">The PE files of builds as linked with <code>-g</code> (before "
            "they are stripped), kept by the identity of their module: the incident pages name "
            "the frames of faults in those modules by function, file and line. Files up to " +
            megabytes(largest) +
            " are uploaded here; larger ones with <code>tarquel-site "
            "symbols add</code>.</p>";
    // The token goes first, so that the form is checked before its files are looked at.
    body += "<form method=\"post\" action=\"/symbols/add\" enctype=\"multipart/form-data\">" +
            hidden("csrf", csrf) +
            "<label>Symbol files <input type=\"file\" name=\"file\" multiple "
            "accept=\".dll,.exe,.ocx\"></label><button type=\"submit\">Upload</button></form>";
    // Declared outside the try so that the page can be finished when listing fails: the reason is
    // then shown, and the count and table go by the empty list.
    std::vector<stored_symbol_file> stored;
    try {
        stored = files.list();
    } catch (const symbol_error& why) {
        body += refusal(html_escape(why.what()));
    }
    body += "<h2>Stored</h2><p><span class=\"count\">" + std::to_string(stored.size()) +
            "</span> " + (stored.size() == 1 ? "file" : "files") + ".</p>";
    if (!stored.empty()) {
        body += "<table><tr><th>Key</th><th>File</th><th>Bytes</th><th></th></tr>";
        for (const stored_symbol_file& f : stored)
            body += "<tr><td><code>" + html_escape(f.key) + "</code></td><td>" +
                    html_escape(f.file_name) + "</td><td>" + std::to_string(f.size) + "</td><td>" +
                    html::form("/symbols/remove", csrf, hidden("key", f.key), "Remove") +
                    "</td></tr>";
        body += "</table>";
    }
    return page_response(html::page("Symbol files", user.session.user_name, csrf, body, true),
                         status);
}

// The removal returns from its own branch; other paths are taken as an upload. The store is
// checked first because the reference taken after it needs one.
console_response console::symbol_action(const signed_in& user, const console_request& request) {
    if (!settings_.symbols)
        return symbol_files(user, refusal("This site keeps no symbol files."), 409);
    symbol_store& files = settings_.symbols->store();
    if (request.path == "/symbols/remove") {
        const std::string key = value_of(request.form, "key");
        try {
            // A false result is a key with nothing stored under it, answered with 404, for example
            // when the same file was removed from another window. A symbol_error is a failure of
            // the removal itself and gives 500.
            if (!files.remove(key))
                return symbol_files(
                    user, refusal("No symbol file is stored under " + html_escape(key) + "."), 404);
        } catch (const symbol_error& why) {
            return symbol_files(user, refusal(html_escape(why.what())), 500);
        }
        return symbol_files(user,
                            done("The symbol file under " + html_escape(key) + " is removed."));
    }
    // Collects one line for each file, since the form takes several at once and each succeeds or
    // fails by itself.
    std::string message;
    int status = 200;
    std::size_t chosen = 0;
    for (const uploaded_file& file : request.files) {
        // Only a part with neither name nor content is passed over. A file with a name and no
        // content still goes to the store, which decides about it.
        if (file.field != "file" || (file.file_name.empty() && file.content.empty()))
            continue; // a file field left empty
        ++chosen;
        try {
            // The span is a view of the uploaded bytes, so the content must stay in place until
            // add returns.
            const stored_symbol_file stored =
                files.add(file.file_name,
                          std::span(reinterpret_cast<const std::uint8_t*>(file.content.data()),
                                    file.content.size()));
            message +=
                done(html_escape(file.file_name) + " added as <code>" + html_escape(stored.key) +
                     "</code> (" + std::to_string(stored.size) + " bytes).");
        } catch (const symbol_error& why) {
            message += refusal(html_escape(why.what()));
            // One refused file makes the whole answer 400, and a later success does not set it
            // back. The files that were accepted stay stored: with two good files and one bad, the
            // page shows two lines of success and one refusal.
            status = 400;
        }
    }
    // Counts the files that were tried and not those added, so this message appears only when no
    // file was chosen at all.
    if (chosen == 0)
        return symbol_files(user, refusal("Choose a file to upload."), 400);
    return symbol_files(user, message, status);
}

} // namespace tarquel::site
