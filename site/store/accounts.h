#pragma once
// Staff's accounts, their sign-in sessions and their tokens of the read-only API. Every method is
// one transaction or one read; database_error when the engine fails.
#include "site/store/database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarquel::site {

struct account {
    std::int64_t id = 0;
    std::string name;
    std::string password_hash;
    std::string created_at;
    bool administrator = false;   // manages the accounts and the symbol files
    std::string disabled_at;      // "" while the account may sign in
    std::string email;            // where the site mails this user, "" when nowhere
    bool regression_mail = false; // whether each regression is mailed there
};

// What an administrator changes about an account.
enum class account_change { make_administrator, end_administrator, disable, enable };

struct sign_in_session {
    std::int64_t user_id = 0;
    std::string user_name;
    std::string csrf;
    std::string expires_at;
    bool administrator = false;
};

// A token of the read-only API, of one account (kept as its hash only).
struct api_token {
    std::int64_t id = 0;
    std::string user_name;
    std::string created_at;
    std::string last_used_at; // "" before any use
    std::string revoked_at;   // "" while it may be used
};

// The accounts, their sessions and their API tokens.
class account_store {
  public:
    // Over the store's engine, which outlives this.
    explicit account_store(database& db) : db_(&db) {}

    // add returns false when the name is taken; the account is an
    // administrator when `administrator` says so, and also when the store holds no enabled
    // administrator yet (the first account of a site manages it).
    bool add(const std::string& name, const std::string& password_hash, const std::string& now,
             bool administrator = false);
    std::optional<account> named(const std::string& name);
    std::optional<account> of(std::int64_t id);
    // Every account by name, without its password hash.
    std::vector<account> all();
    // Changes account `id`: false when there is none. Disabling ends its sessions and revokes
    // its API tokens at `now`, in the same transaction. Raises std::invalid_argument with a
    // one-line reason, changing nothing, when the change would leave no enabled administrator.
    bool change(std::int64_t id, account_change change, const std::string& now);
    // Gives account `id` a new password hash and ends its sessions: false when there is none.
    bool reset_password(std::int64_t id, const std::string& password_hash);
    // Where the site mails an account, and whether each regression: std::invalid_argument,
    // changing nothing, for an address that is not a plain one (or ""), or for regressions
    // asked with no address.
    void set_mail(std::int64_t user_id, const std::string& email, bool regression_mail);

    // API tokens: add_api_token returns the new token's id (std::invalid_argument for no such
    // user, or a disabled one); revoke_api_token whether a token of that id was still in use.
    // api_user is the account a token in use belongs to (never a disabled one), its use at `now`
    // remembered.
    std::int64_t add_api_token(const std::string& user_name, const std::string& token_hash,
                               const std::string& now);
    bool revoke_api_token(std::int64_t id, const std::string& now);
    std::vector<api_token> api_tokens();
    std::optional<std::string> api_user(const std::string& token_hash, const std::string& now);

    // Also ends the sessions expired at `now`.
    void add_session(const std::string& token_hash, std::int64_t user_id, const std::string& csrf,
                     const std::string& now, const std::string& expires_at);
    // The session of `token_hash` that has not expired at `now`, of an account not disabled.
    std::optional<sign_in_session> session(const std::string& token_hash, const std::string& now);
    void end_session(const std::string& token_hash);

  private:
    database* db_;
};

} // namespace tarquel::site
