#pragma once
// Everything the site keeps: signatures with staff's diagnosis, incidents, notification
// requests, the mail outbox, accounts and sign-in sessions. Every method is one transaction or
// one read (reports recorded at the same time share theirs); each raises database_error when
// the engine fails, and then nothing of it is kept.
// Times are UTC texts of the form 2024-05-01T12:00:00Z, which sort as times.
#include "site/logic/accept_language.h"
#include "site/logic/incident_report.h"
#include "site/logic/sign_in_limit.h"
#include "site/store/database.h"
#include "site/store/keyset.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarquel::site {

// What staff have written about a signature. Status: "new", "investigating", "resolved", "fixed".
// Its article pages, one per language, are kept beside it (store::articles_of).
struct diagnosis {
    std::string status = "new";
    std::string fix_url;
    std::string action;
    std::string diagnosed_at;
    std::string diagnosed_by;
    // The language whose article answers a request in a language staff wrote none in.
    std::string default_language = "en";

    bool operator==(const diagnosis&) const = default;
};

// A signature's article page (HTML, shown to the user) in one language, a tag in its usual
// case ("de", "pt-BR").
struct article {
    std::string language;
    std::string page;

    bool operator==(const article&) const = default;
};

// The longest article page staff may write, in bytes.
inline constexpr std::size_t longest_article = 1024 * 1024;
// The most languages a signature's article is written in.
inline constexpr std::size_t most_article_languages = 64;

// A limit that lets every row through.
inline constexpr std::int64_t every_row = std::numeric_limits<std::int64_t>::max();

struct recorded_incident {
    std::int64_t number = 0;
    bool repeat = false; // the signature had incidents before
    diagnosis answer;
    std::string article_page; // in the language chosen for the request; "" when none
};

struct signature_summary {
    std::int64_t id = 0;
    std::string signature;
    error_signature parts;
    std::string first_seen;
    std::string last_seen;
    std::int64_t incidents = 0; // every incident ever recorded
    std::int64_t recent = 0;    // in the chosen window
    std::int64_t before = 0;    // in the window of the same length before it
    std::int64_t notifications = 0;
    diagnosis answer;
    // Of its family: the highest version marked fixed, and the higher one an incident came from
    // since ("" when none).
    std::string fixed_in;
    std::string regressed_in;
    // Staff's work on it: the account it is assigned to ("" when none) and the bug filed for it
    // (an http:// or https:// address, "" when none).
    std::string assignee;
    std::string bug_url;
};

// An internal comment of staff on a signature: shown only in the console, never mailed to end
// users nor part of the exchange's reply.
struct signature_comment {
    std::int64_t id = 0;
    std::string author;
    std::string written_at;
    std::string body;
};
// The longest comment, in bytes.
inline constexpr std::size_t longest_comment = 64 * 1024;

// One change of a signature, in its history: `change` is "status", "diagnosis", "assignment",
// "bug link", "comment" or "deletion"; `detail` says what it became.
struct signature_change {
    std::int64_t id = 0;
    std::string changed_at;
    std::string changed_by;
    std::string change;
    std::string detail;
};

// What a delete took away: incidents, notification requests, and mails not yet sent.
struct deleted_counts {
    std::int64_t incidents = 0;
    std::int64_t requests = 0;
    std::int64_t mails = 0;
};

// A family: the signatures of one error (project, module, routine, line and error number) over
// the project's versions, their counts added up. `parts.version` is empty; `id` is its first
// signature's; `versions` its signatures' ids and versions, lowest version first.
struct family_summary {
    std::int64_t id = 0;
    error_signature parts;
    std::string first_seen;
    std::string last_seen;
    std::int64_t incidents = 0;
    std::int64_t recent = 0;
    std::int64_t before = 0;
    std::vector<std::pair<std::int64_t, std::string>> versions;
    std::string fixed_in;
    std::string regressed_in;
    std::string regressed_at;
};

struct stored_incident {
    std::int64_t number = 0;
    std::int64_t signature_id = 0;
    std::string signature;
    std::string received_at;
    std::string address;
    incident_report report;
};

// What narrows a signature's incidents; an empty field narrows nothing.
struct incident_filter {
    std::string version;  // the Windows version or build, whole ("10.0", "19045")
    std::string platform; // in the Windows name ("Windows 10"), any case
    std::string from, to; // received on these UTC days (YYYY-MM-DD) or between them
    std::string text;     // in the user's notes, the error's description or the variables
};

// The orders of the signatures' list, each descending: by incidents in the chosen window, by
// every incident, by the first or the last one's time.
enum class signature_order { window, total, first_seen, last_seen };
// Whether a page_key of `order` holds a count (else a time).
constexpr bool counted(signature_order order) {
    return order == signature_order::window || order == signature_order::total;
}

// The fewest characters a search takes: the engines' indexes hold pieces of three.
inline constexpr std::size_t shortest_search = 3;

// A signature's incidents in a window by Windows name, version and build (the most frequent
// first, at most spread_rows of each), and the users they came from, each told by the e-mail
// address it gave, else by its login (in any case).
inline constexpr std::int64_t spread_rows = 10;
struct signature_spread {
    std::int64_t incidents = 0;
    std::int64_t users = 0;
    std::vector<std::pair<std::string, std::int64_t>> by_name, by_version, by_build;
};

struct notification_request {
    std::int64_t id = 0;
    std::int64_t signature_id = 0;
    std::string signature;
    std::string email;
    std::int64_t incident = 0;
    std::string requested_at;
    std::string notified_status; // the status last mailed, "" before any
};

struct outgoing_mail {
    std::int64_t id = 0;
    std::string recipient;
    std::string subject;
    std::string body;
    std::string queued_at;
    std::int64_t attempts = 0;
    std::string next_attempt_at;
    std::string sent_at;
    std::string failed_at; // given up
    std::string last_error;
};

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

// One counter of sign-in attempts (see sign_in_limit.h), by its key.
struct sign_in_counter {
    std::string key;
    sign_in_policy policy;
};

// How the schema moved when the store was opened: from `from` (0: a new database) to `to`.
struct schema_migration {
    int from = 0;
    int to = 0;
};

enum class notification_outcome { recorded, already_recorded, unknown_incident };

// One report for record_incidents, and what became of it: recorded, or the error that kept it out.
// `languages` are those the request asks its article in (read_accept_language), none for any.
struct report_to_record {
    const incident_report& report;
    const std::string& address;
    const std::string& now;
    std::span<const language_range> languages = {};
    // The engine's search_document of the report, where it was made before the commit.
    std::optional<std::string> search_document = {};
};
struct record_outcome {
    recorded_incident recorded;
    std::exception_ptr error;
};

// Why `email` names no contact to delete ("" when it names one): an empty address names no one.
std::string contact_refusal(const std::string& email);

class store {
  public:
    // Brings the engine's schema to its last version; to be read only, checks that it is there
    // (std::invalid_argument when the engine holds none, or an older one). Raises database_error,
    // also for a schema of a newer version of the site (then nothing is changed).
    explicit store(std::unique_ptr<database> engine, store_use use = store_use::work);
    store(store&&) noexcept;
    ~store();

    // Records one incident under its signature and returns its number with the signature's
    // diagnosis and its article in the language chosen from `languages` (chosen_language),
    // committed. Reports that arrive while a commit is under way wait for it and are
    // then committed together by one of their callers (group commit: one synced transaction for
    // all of them); each caller returns once its own incident is committed. On an engine whose
    // connections commit side by side, each report is a transaction of its own. A report waits
    // for the write lock one busy wait of the engine from its arrival, its queue included.
    recorded_incident record_incident(const incident_report& report, const std::string& address,
                                      const std::string& now,
                                      std::span<const language_range> languages = {});

    // Records `reports` in one transaction: a report the engine refuses is left out with its
    // error, the others are kept. When any of them fails, the transaction is rolled back and
    // each report is tried again in a transaction of its own, unless the engine was not
    // to be had (database_unavailable: the write lock held elsewhere through the wait that began
    // at `waiting_since`): then each report has that error. Raises nothing of the engine.
    std::vector<record_outcome> record_incidents(
        std::span<const report_to_record> reports,
        std::chrono::steady_clock::time_point waiting_since = std::chrono::steady_clock::now());

    // Records `email` for the signature of `incident`; an address is kept once per signature.
    notification_outcome request_notification(std::int64_t incident, const std::string& email,
                                              const std::string& now);

    // Signatures seen since `since` first, by incidents in the window, each with the count in the
    // window before it (`before_since` to `since`); at most `limit`. `text` (may be empty) keeps
    // the signatures whose `Id` holds it.
    std::vector<signature_summary> signatures(const std::string& since,
                                              const std::string& before_since,
                                              const std::string& text, std::int64_t limit);
    // One page of them: those whose `Id` holds `text` (may be empty), in `order`; keys as
    // page_key holds them (see `counted`). signature_count counts all that `text` keeps.
    list_page<signature_summary> signature_page(const std::string& since,
                                                const std::string& before_since,
                                                const std::string& text, signature_order order,
                                                const page_key& at, std::int64_t size);
    std::int64_t signature_count(const std::string& text);
    // The same by family: the families of those signatures, each with all its versions.
    list_page<family_summary> family_page(const std::string& since, const std::string& before_since,
                                          const std::string& text, signature_order order,
                                          const page_key& at, std::int64_t size);
    std::int64_t family_count(const std::string& text);
    // The signatures of a signature's family, its own among them, lowest version first.
    std::vector<signature_summary> family_of(std::int64_t signature_id);
    // The families regressed, the latest regression first, at most `limit`.
    std::vector<family_summary> regressed_families(std::int64_t limit);
    std::optional<signature_summary> signature(std::int64_t id);
    // The signature whose `Id` is exactly `signature`.
    std::optional<signature_summary> signature_named(const std::string& signature);

    // Incidents of a signature that `filter` lets through, newest first; at most `limit`. With
    // `characters`, each text of a report is read shortened to that many characters (and "…"),
    // as a list shows it, in the engine: a list does not read every report whole.
    std::vector<stored_incident> incidents_of(std::int64_t signature_id, std::int64_t limit,
                                              const incident_filter& filter = {},
                                              std::size_t characters = 0);
    // One page of them (keyed by the incident's number), and how many `filter` lets through.
    list_page<stored_incident> incident_page(std::int64_t signature_id,
                                             const incident_filter& filter, const page_key& at,
                                             std::int64_t size, std::size_t characters = 0);
    std::int64_t incident_count(std::int64_t signature_id, const incident_filter& filter);
    // Incidents of every signature, newest first, whose contact (e-mail address, name, login),
    // description, notes, variables, report or signature holds `text`, in any case, read from
    // the engine's index of that text: one page of them, and how many there are. Raises
    // std::invalid_argument for a text shorter than shortest_search characters.
    list_page<stored_incident> search(const std::string& text, const page_key& at,
                                      std::int64_t size, std::size_t characters = 0);
    std::int64_t search_count(const std::string& text);
    // Tidies the search's index where the engine leaves that to the store (merges SQLite's
    // segments, which each look-up reads), a step of a transaction at a time, until nothing is
    // left to do or `steps` were taken; run in the background, so that a search costs the same
    // however many reports were posted since. Whether there may be more to do.
    bool tidy_search_index(std::int64_t steps);
    std::vector<stored_incident> newest_incidents(std::int64_t limit, std::size_t characters = 0);
    std::optional<stored_incident> incident(std::int64_t number);
    // Per day (YYYY-MM-DD) from the day `since` (YYYY-MM-DD) on, of every signature or of one,
    // days without incidents left out.
    std::vector<std::pair<std::string, std::int64_t>>
    incidents_per_day(const std::string& since, std::int64_t signature_id = 0);
    // Where a signature's incidents since `since` came from.
    signature_spread spread_of(std::int64_t signature_id, const std::string& since);

    // Saves staff's diagnosis. A status "fixed" marks the signature's family fixed in its version
    // (when higher than one marked before; a regression of that version or a lower one is over
    // then); an incident of the family from a higher version later marks it regressed, and
    // queues one mail about it (regression_mail) to each account that asked for such mail.
    // When the status becomes "resolved" or "fixed", a mail is queued for
    // each address recorded for the signature that has not had one for that status, however many
    // there are; `mail` writes it (subject, body) from the diagnosis and the request. Returns how
    // many were queued. Raises std::invalid_argument with a one-line reason, saving nothing, for a
    // status other than those four, a fix address that is not a plain http:// or https://
    // address, or an action other than none, "Retry" or "Restart": the one check of the
    // console's form and the command line alike. `written` are saved with it as save_article
    // saves them (and refused as it refuses them); the default language is not changed here.
    using mail_writer = std::pair<std::string, std::string> (*)(const signature_summary&,
                                                                const notification_request&);
    // Each change of the status or of the rest of the diagnosis goes into the signature's
    // history, by answer.diagnosed_by.
    std::int64_t save_diagnosis(std::int64_t signature_id, const diagnosis& answer,
                                const std::string& now, mail_writer mail,
                                std::span<const article> written = {});

    // A signature's articles, by language tag.
    std::vector<article> articles_of(std::int64_t signature_id);
    // Writes `written` as the signature's article in its language, new or written before (the
    // first language written becomes the default), and remembers who wrote it when. Raises
    // std::invalid_argument with a one-line reason, saving nothing, for a language that is no
    // language tag (language_tag.h), an empty page or one longer than longest_article, a
    // language beyond most_article_languages, or no such signature; with `adding`, also for a
    // language written before (a new language's page never replaces another's).
    void save_article(std::int64_t signature_id, const article& written, const std::string& now,
                      const std::string& by, bool adding = false);
    // Removes the signature's article in `language`. std::invalid_argument for a language it
    // has none in, or for its default language while it has others (make another the default
    // first).
    void remove_article(std::int64_t signature_id, const std::string& language,
                        const std::string& now, const std::string& by);
    // Makes `language` the default. std::invalid_argument for a language it has no article in.
    void make_default_language(std::int64_t signature_id, const std::string& language,
                               const std::string& now, const std::string& by);

    // Staff's work on a signature, each change in its history by `by` at `now`. The assignee is
    // an account's name ("" assigns it to no one); std::invalid_argument, changing nothing, for
    // no such account, a bug link that is not a plain http:// or https:// address (or ""), and
    // an empty comment or one longer than longest_comment.
    void assign_signature(std::int64_t signature_id, const std::string& assignee,
                          const std::string& by, const std::string& now);
    void set_bug_url(std::int64_t signature_id, const std::string& url, const std::string& by,
                     const std::string& now);
    void add_comment(std::int64_t signature_id, const std::string& body, const std::string& by,
                     const std::string& now);
    // A signature's comments and its history, newest first, a page at a time (keyed by id).
    list_page<signature_comment> comment_page(std::int64_t signature_id, const page_key& at,
                                              std::int64_t size);
    std::int64_t comment_count(std::int64_t signature_id);
    list_page<signature_change> history_page(std::int64_t signature_id, const page_key& at,
                                             std::int64_t size);
    std::int64_t history_count(std::int64_t signature_id);

    // The newest `limit` requests of a signature (0: of all).
    std::vector<notification_request> notifications(std::int64_t signature_id, std::int64_t limit);
    // One page of every signature's requests, newest first (keyed by the request's id), and how
    // many there are.
    list_page<notification_request> notification_page(const page_key& at, std::int64_t size);
    std::int64_t notification_count();

    // The outbox: claims the mails due at `now` (not sent, not given up), oldest first, for the
    // caller to send: each is due again only at `claimed_until`, so that no other instance sends
    // it meanwhile (and one whose sender died is tried again then).
    std::vector<outgoing_mail> claim_due_mail(const std::string& now,
                                              const std::string& claimed_until, std::int64_t limit);
    std::vector<outgoing_mail> outbox(std::int64_t limit);
    // Gives a claimed mail back, due at `due_at`, as if no attempt had been made (the sender
    // stopped before its attempt ended).
    void unclaim_mail(std::int64_t id, const std::string& due_at);
    void mail_sent(std::int64_t id, const std::string& now);
    // A failed attempt: tried again at `retry_at`, or given up when `retry_at` is empty.
    void mail_failed(std::int64_t id, const std::string& error, const std::string& now,
                     const std::string& retry_at);

    // Accounts. add_account returns false when the name is taken; the account is an
    // administrator when `administrator` says so, and also when the store holds no enabled
    // administrator yet (the first account of a site manages it).
    bool add_account(const std::string& name, const std::string& password_hash,
                     const std::string& now, bool administrator = false);
    std::optional<account> account_named(const std::string& name);
    std::optional<account> account_of(std::int64_t id);
    // Every account by name, without its password hash.
    std::vector<account> accounts();
    // Changes account `id`: false when there is none. Disabling ends its sessions and revokes
    // its API tokens at `now`, in the same transaction. Raises std::invalid_argument with a
    // one-line reason, changing nothing, when the change would leave no enabled administrator.
    bool change_account(std::int64_t id, account_change change, const std::string& now);
    // Gives account `id` a new password hash and ends its sessions: false when there is none.
    bool reset_password(std::int64_t id, const std::string& password_hash);
    // Where the site mails an account, and whether each regression: std::invalid_argument,
    // changing nothing, for an address that is not a plain one (or ""), or for regressions
    // asked with no address.
    void set_account_mail(std::int64_t user_id, const std::string& email, bool regression_mail);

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

    // Counts of events per key in fixed windows (named by their start), for the limits that
    // must hold across instances. count_events adds `events` and returns the window's count.
    std::int64_t count_events(const std::string& name, const std::string& key,
                              const std::string& window_start, std::int64_t events);
    void forget_events_before(const std::string& name, const std::string& window_start);

    // Sign-in attempts (times in milliseconds since the epoch). When none of `counters` asks an
    // attempt at `now` to wait, counts it in each of them and returns zero; else counts nothing
    // and returns the longest wait asked. The counters are read and written in one transaction
    // that no other instance's attempt on them interleaves with (when one does, the attempt is
    // read again; one that keeps meeting others is asked to wait a second).
    milliseconds take_sign_in_attempt(std::span<const sign_in_counter> counters, std::int64_t now);
    // After a right password: the counters `cleared` start afresh, those `given_back` lose the
    // attempt just counted, `address` is remembered as one `user_id` signed in from, and the
    // counters without an attempt for `forgotten_after` milliseconds are deleted.
    void sign_in_succeeded(std::span<const std::string> cleared,
                           std::span<const std::string> given_back, std::int64_t user_id,
                           const std::string& address, std::int64_t now,
                           std::int64_t forgotten_after);
    // Whether `user_id` signed in from `address` at `since` or later.
    bool signed_in_from(std::int64_t user_id, const std::string& address, std::int64_t since);

    // Copies everything `source` holds but its rate counts into this store, which must be empty
    // (std::invalid_argument otherwise), in one transaction; raises database_error when the
    // counts of a table differ after the copy, and then nothing is kept. Returns each table's
    // rows (for the signatures' counts: the incidents counted). The site on `source` should be
    // stopped meanwhile.
    std::vector<std::pair<std::string, std::int64_t>> copy_from(store& source);

    // Why a report could not be recorded now, or "" when it could: the store cannot be reached,
    // its schema is not the one this program was built for (a newer version migrated it, or an
    // older backup was restored), or it cannot commit a write (a full disk, a file locked).
    std::string health_problem(const std::string& now);
    // How the schema moved when this store was opened.
    schema_migration migration() const { return migration_; }
    // Whether several instances can share the store (see database::shared).
    bool shared() const;

    // Privacy: each returns what went. With an incident go the notification requests made from
    // it, their mail not yet sent, and the address and text of their mail sent (the outbox
    // keeps that a mail went). Every count follows: the signatures' counts and last times,
    // the searched text, the requests. Each signature that lost incidents has the deletion in
    // its history, by `by` (a contact's address is not written there).
    deleted_counts delete_incident(std::int64_t number, const std::string& by,
                                   const std::string& now);
    // Every incident and notification request that names `email` (in any case), and its mail
    // not yet sent. Raises std::invalid_argument for an address that names no one (see
    // contact_refusal).
    deleted_counts delete_contact(const std::string& email, const std::string& by,
                                  const std::string& now);
    // By "retention".
    deleted_counts delete_incidents_before(const std::string& cutoff, const std::string& now);

  private:
    recorded_incident insert_incident(const report_to_record& r);
    // Within a transaction: save_article's write, and the article chosen for `languages`.
    void write_article(std::int64_t signature_id, const article& written, bool adding = false);
    std::string article_for(std::int64_t signature_id, const std::string& default_language,
                            std::span<const language_range> languages);
    // Puts the reports just inserted into the engine's search index. Run after every other write
    // of their transaction: SQLite's full-text index writes out what it holds at each statement
    // savepoint after its first insert, and the index of a batch is cheapest as one segment.
    void index_incidents(std::span<const report_to_record> reports,
                         std::span<const record_outcome> outcomes);
    void mark_family_fixed(const error_signature& parts);
    void queue_regression_mail(const error_signature& parts, const std::string& fixed_in,
                               std::int64_t incident, const std::string& now);
    // After incidents were deleted (`deleted`: their numbers, signatures and times): their
    // signatures' counts follow, each has the deletion in its history ("N incidents" and
    // `why`), the requests made from them go; adds to `counts`.
    void forget_deleted(const std::vector<sql_row>& deleted, const std::string& why,
                        const std::string& by, const std::string& now, deleted_counts& counts);
    void forget_orphaned_requests(deleted_counts& counts);
    void record_change(std::int64_t signature_id, const std::string& change,
                       const std::string& detail, const std::string& by, const std::string& now);

    std::unique_ptr<database> db_;
    schema_migration migration_;
    struct commit_queue;
    std::unique_ptr<commit_queue> queue_;
};

} // namespace tarquel::site
