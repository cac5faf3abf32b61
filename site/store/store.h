#pragma once
// Everything the site keeps: signatures with staff's diagnosis, incidents, notification
// requests, the mail outbox, accounts and sign-in sessions. Every method is one transaction or
// one read (reports recorded at the same time share theirs); each raises database_error when
// the engine fails, and then nothing of it is kept.
// Times are UTC texts of the form 2024-05-01T12:00:00Z, which sort as times.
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
struct diagnosis {
    std::string status = "new";
    std::string article;
    std::string fix_url;
    std::string action;
    std::string diagnosed_at;
    std::string diagnosed_by;

    bool operator==(const diagnosis&) const = default;
};

// The longest article page staff may write, in bytes.
inline constexpr std::size_t longest_article = 1024 * 1024;

// A limit that lets every row through.
inline constexpr std::int64_t every_row = std::numeric_limits<std::int64_t>::max();

struct recorded_incident {
    std::int64_t number = 0;
    bool repeat = false; // the signature had incidents before
    diagnosis answer;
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
};

struct sign_in_session {
    std::int64_t user_id = 0;
    std::string user_name;
    std::string csrf;
    std::string expires_at;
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
struct report_to_record {
    const incident_report& report;
    const std::string& address;
    const std::string& now;
};
struct record_outcome {
    recorded_incident recorded;
    std::exception_ptr error;
};

class store {
public:
    // Brings the engine's schema to its last version; to be read only, checks that it is there
    // (std::invalid_argument when the engine holds none, or an older one). Raises database_error,
    // also for a schema of a newer version of the site (then nothing is changed).
    explicit store(std::unique_ptr<database> engine, store_use use = store_use::work);
    store(store&&) noexcept;
    ~store();

    // Records one incident under its signature and returns its number with the signature's
    // diagnosis, committed. Reports that arrive while a commit is under way wait for it and are
    // then committed together by one of their callers (group commit: one synced transaction for
    // all of them); each caller returns once its own incident is committed. On an engine whose
    // connections commit side by side, each report is a transaction of its own. A report waits
    // for the write lock one busy wait of the engine from its arrival, its queue included.
    recorded_incident record_incident(const incident_report& report, const std::string& address,
                                      const std::string& now);

    // Records `reports` in one transaction, each under a savepoint of its own: a report the engine
    // refuses is left out with its error, the others are kept. When the transaction as a whole
    // fails, each report is tried again in a transaction of its own, unless the engine was not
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
    list_page<family_summary> family_page(const std::string& since,
                                          const std::string& before_since,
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
    std::vector<stored_incident> newest_incidents(std::int64_t limit, std::size_t characters = 0);
    std::optional<stored_incident> incident(std::int64_t number);
    // Per day (YYYY-MM-DD) from the day `since` (YYYY-MM-DD) on, of every signature or of one,
    // days without incidents left out.
    std::vector<std::pair<std::string, std::int64_t>> incidents_per_day(
        const std::string& since, std::int64_t signature_id = 0);
    // Where a signature's incidents since `since` came from.
    signature_spread spread_of(std::int64_t signature_id, const std::string& since);

    // Saves staff's diagnosis. A status "fixed" marks the signature's family fixed in its version
    // (when higher than one marked before; a regression of that version or a lower one is over
    // then); an incident of the family from a higher version later marks it regressed.
    // When the status becomes "resolved" or "fixed", a mail is queued for
    // each address recorded for the signature that has not had one for that status, however many
    // there are; `mail` writes it (subject, body) from the diagnosis and the request. Returns how
    // many were queued. Raises std::invalid_argument with a one-line reason, saving nothing, for a
    // status other than those four, a fix address that is not a plain http:// or https://
    // address, an action other than none, "Retry" or "Restart", or an article longer than
    // longest_article: the one check of the console's form and the command line alike.
    using mail_writer = std::pair<std::string, std::string> (*)(const signature_summary&,
                                                                const notification_request&);
    std::int64_t save_diagnosis(std::int64_t signature_id, const diagnosis& answer,
                                const std::string& now, mail_writer mail);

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
                                              const std::string& claimed_until,
                                              std::int64_t limit);
    std::vector<outgoing_mail> outbox(std::int64_t limit);
    // Gives a claimed mail back, due at `due_at`, as if no attempt had been made (the sender
    // stopped before its attempt ended).
    void unclaim_mail(std::int64_t id, const std::string& due_at);
    void mail_sent(std::int64_t id, const std::string& now);
    // A failed attempt: tried again at `retry_at`, or given up when `retry_at` is empty.
    void mail_failed(std::int64_t id, const std::string& error, const std::string& now,
                     const std::string& retry_at);

    // Accounts. add_account returns false when the name is taken.
    bool add_account(const std::string& name, const std::string& password_hash,
                     const std::string& now);
    std::optional<account> account_named(const std::string& name);
    std::vector<account> accounts();

    // API tokens: add_api_token returns the new token's id (std::invalid_argument for no such
    // user); revoke_api_token whether a token of that id was still in use. api_user is the
    // account a token in use belongs to, its use at `now` remembered.
    std::int64_t add_api_token(const std::string& user_name, const std::string& token_hash,
                               const std::string& now);
    bool revoke_api_token(std::int64_t id, const std::string& now);
    std::vector<api_token> api_tokens();
    std::optional<std::string> api_user(const std::string& token_hash, const std::string& now);

    // Also ends the sessions expired at `now`.
    void add_session(const std::string& token_hash, std::int64_t user_id, const std::string& csrf,
                     const std::string& now, const std::string& expires_at);
    // The session of `token_hash` that has not expired at `now`.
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
    milliseconds take_sign_in_attempt(std::span<const sign_in_counter> counters,
                                      std::int64_t now);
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

    // Privacy: each returns how many incidents went. With an incident go the notification
    // requests made from it, their mail not yet sent, and the address and text of their mail
    // sent (the outbox keeps that a mail went).
    std::int64_t delete_incident(std::int64_t number);
    // Every incident and notification request that names `email` (in any case), and its mail
    // not yet sent. Raises std::invalid_argument for an empty address, which names no one.
    std::int64_t delete_contact(const std::string& email);
    std::int64_t delete_incidents_before(const std::string& cutoff);

private:
    recorded_incident insert_incident(const report_to_record& r);
    void mark_family_fixed(const error_signature& parts);
    void forget_orphaned_requests();

    std::unique_ptr<database> db_;
    schema_migration migration_;
    struct commit_queue;
    std::unique_ptr<commit_queue> queue_;
};

} // namespace tarquel::site
