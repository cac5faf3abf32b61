// The signed-in user's own settings: the address the site mails them at, and whether each
// regression (a fixed error back in a newer version) is mailed there.
#include "site/console/console.h"

#include "site/console/html.h"
#include "site/console/list_query.h"
#include "site/console/answers.h"

#include <stdexcept>

namespace tarquel::site {

// Builds the form from the stored account, so after a refused save the fields show what is stored,
// not what was typed. An empty message leaves out its paragraph.
console_response console::settings(const signed_in& user, const std::string& message, int status) {
    const auto me = db_.accounts().named(user.session.user_name);
    // The session can name an account that the store does not find; nothing can then be shown or
    // edited.
    if (!me)
        return refused(404, "no such user");
    auto response = page_response(html::page(
        "Settings of " + me->name, me->name, user.session.csrf,
        (message.empty()
             ? ""
             : "<p class=\"message\"><strong>" + html_escape(message) + "</strong></p>") +
            html::form("/settings", user.session.csrf,
                       "<label>E-mail address <input type=\"text\" name=\"email\" value=\"" +
                           html_escape(me->email) +
                           "\"></label><label><input type=\"checkbox\" "
                           "name=\"regression_mail\" value=\"yes\"" +
                           (me->regression_mail ? " checked" : "") +
                           "> Mail me once for each regression: an error marked fixed that "
                           "comes back in a newer version</label>",
                       "Save the settings")));
    // Set after page_response, which takes no status, so that a refused save can show the same
    // page with 400.
    response.status = status;
    return response;
}

// The account comes from the session, not from the form, so a request changes only its sender's
// own settings.
console_response console::save_settings(const signed_in& user, const console_request& request) {
    try {
        // Browsers send nothing for an unticked box, so a missing regression_mail reads as "" and
        // turns the mails off.
        db_.accounts().set_mail(user.session.user_id, value_of(request.form, "email"),
                                value_of(request.form, "regression_mail") == "yes");
    } catch (const std::invalid_argument& e) {
        // The exception's text becomes the message on the page; exceptions of other types pass on
        // to the caller.
        return settings(user, e.what(), 400);
    }
    return settings(user, "Saved.");
}

} // namespace tarquel::site
