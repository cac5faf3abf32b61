#pragma once
// Incidents as they are recorded (the group commit), the search index the store writes for them,
// and the privacy deletes. Every method is one transaction or one read (reports recorded at the
// same time share theirs); each raises database_error when the engine fails, and then nothing of
// it is kept. Times are UTC texts of the form 2024-05-01T12:00:00Z, which sort as times.
#include "site/logic/accept_language.h"
#include "site/logic/incident_report.h"
#include "site/store/database.h"
#include "site/store/signatures.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarquel::site {

struct recorded_incident {
    std::int64_t number = 0;
    bool repeat = false; // the signature had incidents before
    diagnosis answer;
    std::string article_page; // in the language chosen for the request; "" when none
};

// What a delete took away: incidents, notification requests, and mails not yet sent.
struct deleted_counts {
    std::int64_t incidents = 0;
    std::int64_t requests = 0;
    std::int64_t mails = 0;
};

struct stored_incident {
    std::int64_t number = 0;
    std::int64_t signature_id = 0;
    std::string signature;
    std::string received_at;
    std::string address;
    incident_report report;
};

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

// The incidents: recorded as reports arrive, deleted for privacy or by the retention.
class incident_store {
  public:
    // Over the store's engine, which outlives this.
    explicit incident_store(database& db);
    incident_store(incident_store&&) noexcept;
    ~incident_store();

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

    // Tidies the search's index where the engine leaves that to the store (merges SQLite's
    // segments, which each look-up reads), a step of a transaction at a time, until nothing is
    // left to do or `steps` were taken; run in the background, so that a search costs the same
    // however many reports were posted since. Whether there may be more to do.
    bool tidy_search_index(std::int64_t steps);
    std::optional<stored_incident> incident(std::int64_t number);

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
    // Puts the reports just inserted into the engine's search index. Run after every other write
    // of their transaction: SQLite's full-text index writes out what it holds at each statement
    // savepoint after its first insert, and the index of a batch is cheapest as one segment.
    void index_incidents(std::span<const report_to_record> reports,
                         std::span<const record_outcome> outcomes);
    // After incidents were deleted (`deleted`: their numbers, signatures and times): their
    // signatures' counts follow, each has the deletion in its history ("N incidents" and
    // `why`), the requests made from them go; adds to `counts`.
    void forget_deleted(const std::vector<sql_row>& deleted, const std::string& why,
                        const std::string& by, const std::string& now, deleted_counts& counts);
    void forget_orphaned_requests(deleted_counts& counts);

    database* db_;
    struct commit_queue;
    std::unique_ptr<commit_queue> queue_;
};

} // namespace tarquel::site
