// Accounts of staff, their sign-in sessions and their API tokens.
#include "site/store/accounts.h"

#include "site/logic/email_address.h"
#include "site/store/store_rows.h"

#include <stdexcept>

namespace tarquel::site {

namespace {

// account_of_row reads these by position, so the order here and the indexes there must change
// together: id is 0, regression_mail is 7. The list in all() follows the same order.
constexpr const char* account_columns =
    "id, name, password_hash, created_at, administrator, disabled_at, email, regression_mail";

account account_of_row(const sql_row& row) {
    return {row.integer(0),      row.text(1), row.text(2), row.text(3),
            row.integer(4) != 0, row.text(5), row.text(6), row.integer(7) != 0};
}

} // namespace

// RETURNING yields a row only when the insert took place. A taken name runs into ON CONFLICT DO
// NOTHING, gives no row, and so comes back as false rather than as an error.
bool account_store::add(const std::string& name, const std::string& password_hash,
                        const std::string& now, bool administrator) {
    bool added = false;
    db_->transact([&] {
        // Comes before the look at who administers, here and in change(). Two first accounts added
        // side by side could otherwise each find no administrator and both become one.
        db_->lock_accounts();
        // On an empty table an account added with administrator false still gets 1, because NOT
        // EXISTS holds; the next one added that way gets 0. A disabled administrator does not
        // count, so if no enabled one is left, the next new account becomes administrator.
        added = !db_->query("INSERT INTO users (name, password_hash, created_at, administrator) "
                            "VALUES ($1, $2, $3, CASE WHEN $4 = 1 OR NOT EXISTS (SELECT 1 FROM "
                            "users WHERE administrator = 1 AND disabled_at = '') THEN 1 ELSE 0 "
                            "END) ON CONFLICT (name) DO NOTHING RETURNING id",
                            {name, password_hash, now, flag(administrator)})
                     .empty();
    });
    return added;
}

// Finds disabled accounts too, with their password hash, so a caller that lets someone in has to
// look at disabled_at itself.
std::optional<account> account_store::named(const std::string& name) {
    const auto rows = db_->query(
        std::string("SELECT ") + account_columns + " FROM users WHERE name = $1", {name});
    if (rows.empty())
        return std::nullopt;
    return account_of_row(rows[0]);
}

std::optional<account> account_store::of(std::int64_t id) {
    const auto rows =
        db_->query(std::string("SELECT ") + account_columns + " FROM users WHERE id = $1", {id});
    if (rows.empty())
        return std::nullopt;
    return account_of_row(rows[0]);
}

std::vector<account> account_store::all() {
    std::vector<account> result;
    // The '' stands in the place of password_hash, which keeps the later columns at the indexes
    // account_of_row expects.
    for (const sql_row& row : db_->query("SELECT id, name, '', created_at, administrator, "
                                         "disabled_at, email, regression_mail FROM users "
                                         "ORDER BY name"))
        result.push_back(account_of_row(row));
    return result;
}

bool account_store::change(std::int64_t id, account_change change, const std::string& now) {
    bool found = false;
    db_->transact([&] {
        db_->lock_accounts();
        // One row with the account's own flag, its disabled_at and the number of other enabled
        // administrators; no row when the id is unknown.
        const auto rows = db_->query(
            "SELECT administrator, disabled_at, (SELECT COUNT(*) FROM users o WHERE o.id <> $1 "
            "AND o.administrator = 1 AND o.disabled_at = '') FROM users WHERE id = $1",
            {id});
        found = !rows.empty();
        if (!found)
            return;
        // A disabled administrator does not administer. With account 1 enabled and account 2
        // disabled, both flagged, disabling 1 finds no others and is refused, while ending 2's
        // flag goes through.
        const bool administers = rows[0].integer(0) != 0 && rows[0].text(1).empty();
        const bool others = rows[0].integer(2) > 0;
        const bool ends =
            change == account_change::end_administrator || change == account_change::disable;
        // Thrown before the first UPDATE, so the refused change has written nothing.
        if (administers && ends && !others)
            throw std::invalid_argument(
                "this is the last administrator: make another one first, so that someone can "
                "still manage the accounts");
        switch (change) {
        case account_change::make_administrator:
        case account_change::end_administrator:
            db_->query("UPDATE users SET administrator = $2 WHERE id = $1",
                       {id, flag(change == account_change::make_administrator)});
            break;
        case account_change::disable:
            // The condition on disabled_at keeps the first date when an account is disabled again.
            db_->query("UPDATE users SET disabled_at = $2 WHERE id = $1 AND disabled_at = ''",
                       {id, now});
            // session() already turns away a disabled account, but rows left here would work again
            // after enable if they had not expired.
            db_->query("DELETE FROM sessions WHERE user_id = $1", {id});
            // Tokens revoked earlier keep their own date.
            db_->query("UPDATE api_tokens SET revoked_at = $2 WHERE user_id = $1 AND "
                       "revoked_at = ''",
                       {id, now});
            break;
        case account_change::enable:
            // Brings back neither sessions nor tokens. The administrator flag was not touched by
            // disabling, so it counts again from here on.
            db_->query("UPDATE users SET disabled_at = '' WHERE id = $1", {id});
            break;
        }
    });
    return found;
}

// Hash and sessions change in one transaction, so no session opened under the old password
// outlives it. A disabled account gets the new hash but stays disabled.
bool account_store::reset_password(std::int64_t id, const std::string& password_hash) {
    bool found = false;
    db_->transact([&] {
        found = !db_->query("UPDATE users SET password_hash = $2 WHERE id = $1 RETURNING id",
                            {id, password_hash})
                     .empty();
        db_->query("DELETE FROM sessions WHERE user_id = $1", {id});
    });
    return found;
}

// An empty address with regression_mail false passes both checks and clears the address; with true
// it is refused by the second. An unknown id updates no row and is not reported.
void account_store::set_mail(std::int64_t user_id, const std::string& email, bool regression_mail) {
    if (!email.empty() && !is_mail_address(email))
        throw std::invalid_argument("the e-mail address is not a plain address (name@domain)");
    if (regression_mail && email.empty())
        throw std::invalid_argument("regressions are mailed to an e-mail address: give one");
    db_->query("UPDATE users SET email = $2, regression_mail = $3 WHERE id = $1",
               {user_id, email, flag(regression_mail)});
}

std::int64_t account_store::add_api_token(const std::string& user_name,
                                          const std::string& token_hash, const std::string& now) {
    const auto user = named(user_name);
    if (!user)
        throw std::invalid_argument("there is no user " + user_name);
    if (!user->disabled_at.empty())
        throw std::invalid_argument("the user " + user_name + " is disabled");
    return db_
        ->query("INSERT INTO api_tokens (user_id, token_hash, created_at) VALUES ($1, $2, $3) "
                "RETURNING id",
                {user->id, token_hash, now})
        .at(0)
        .integer(0);
}

// A second call for the same id matches no row: it returns false and the first revocation date
// stays.
bool account_store::revoke_api_token(std::int64_t id, const std::string& now) {
    return !db_->query("UPDATE api_tokens SET revoked_at = $2 WHERE id = $1 AND revoked_at = '' "
                       "RETURNING id",
                       {id, now})
                .empty();
}

// Revoked tokens are listed as well, told apart by a revoked_at that is not empty.
std::vector<api_token> account_store::api_tokens() {
    std::vector<api_token> result;
    for (const sql_row& row :
         db_->query("SELECT t.id, u.name, t.created_at, t.last_used_at, t.revoked_at FROM "
                    "api_tokens t JOIN users u ON u.id = t.user_id ORDER BY t.id"))
        result.push_back({row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4)});
    return result;
}

std::optional<std::string> account_store::api_user(const std::string& token_hash,
                                                   const std::string& now) {
    // Checking the token and noting its use are one statement, so a refused token leaves
    // last_used_at as it was. Each accepted call is therefore a write.
    const auto rows = db_->query(
        "UPDATE api_tokens SET last_used_at = $2 WHERE token_hash = $1 AND revoked_at = '' "
        "AND EXISTS (SELECT 1 FROM users u WHERE u.id = api_tokens.user_id AND "
        "u.disabled_at = '') "
        "RETURNING (SELECT u.name FROM users u WHERE u.id = api_tokens.user_id)",
        {token_hash, now});
    if (rows.empty())
        return std::nullopt;
    return rows[0].text(0);
}

void account_store::add_session(const std::string& token_hash, std::int64_t user_id,
                                const std::string& csrf, const std::string& now,
                                const std::string& expires_at) {
    db_->transact([&] {
        // The counterpart of the test in session(): a session whose expires_at equals `now` is
        // deleted here and refused there. Both times come from callers and must share one format
        // for the comparison to hold.
        db_->query("DELETE FROM sessions WHERE expires_at <= $1", {now});
        db_->query("INSERT INTO sessions (token_hash, user_id, csrf, expires_at) "
                   "VALUES ($1, $2, $3, $4)",
                   {token_hash, user_id, csrf, expires_at});
    });
}

std::optional<sign_in_session> account_store::session(const std::string& token_hash,
                                                      const std::string& now) {
    // Expired rows can remain until the next add_session, hence the test on expires_at. The
    // administrator flag is read from users on each call, so a change to it shows at the next
    // lookup without a new sign-in.
    const auto rows = db_->query(
        "SELECT u.id, u.name, x.csrf, x.expires_at, u.administrator FROM sessions x JOIN "
        "users u ON u.id = x.user_id WHERE x.token_hash = $1 AND x.expires_at > $2 AND "
        "u.disabled_at = ''",
        {token_hash, now});
    if (rows.empty())
        return std::nullopt;
    return sign_in_session{rows[0].integer(0), rows[0].text(1), rows[0].text(2), rows[0].text(3),
                           rows[0].integer(4) != 0};
}

// A hash with no session deletes nothing and raises no error of its own, so signing out twice does
// no more than once.
void account_store::end_session(const std::string& token_hash) {
    db_->query("DELETE FROM sessions WHERE token_hash = $1", {token_hash});
}

} // namespace tarquel::site
