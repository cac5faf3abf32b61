// Incidents as they are recorded: the group commit that takes reports arriving together into one
// transaction, and the search index the store writes for them.
#include "site/store/incidents.h"

#include "site/logic/version_order.h"
#include "site/store/outbox.h"
#include "site/store/signatures.h"
#include "site/store/store_rows.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tarquel::site {

namespace {

// What the search index holds of `report`, a line for each text; as the engines' schemas join
// an incident's columns.
std::string searched_text(const incident_report& report) {
    std::string text = signature_id(report.signature);
    for (const std::string* part :
         {&report.user_email, &report.user_full_name, &report.user_login, &report.description,
          &report.user_notes, &report.context, &report.report})
        (text += '\n') += *part;
    return text;
}

} // namespace

struct incident_store::commit_queue {
    struct waiter {
        report_to_record report;
        std::chrono::steady_clock::time_point arrived;
        record_outcome outcome;
        bool done = false;
        std::condition_variable woken;
    };
    static constexpr std::size_t max_batch = 64;

    std::mutex lock;
    std::deque<waiter*> waiting;
};

incident_store::incident_store(database& db) : db_(&db), queue_(std::make_unique<commit_queue>()) {}
incident_store::incident_store(incident_store&&) noexcept = default;
incident_store::~incident_store() = default;

recorded_incident incident_store::record_incident(const incident_report& report,
                                                  const std::string& address,
                                                  const std::string& now,
                                                  std::span<const language_range> languages) {
    if (!db_->commits_one_at_a_time()) {
        const report_to_record one{report, address, now, languages};
        recorded_incident recorded;
        db_->transact([&] {
            const record_outcome outcome{insert_incident(one), {}};
            index_incidents(std::span(&one, 1), std::span(&outcome, 1));
            recorded = outcome.recorded;
        });
        return recorded;
    }
    commit_queue& queue = *queue_;
    // Made here, beside the other posts, not by the thread that commits them; but a long text's
    // by the one that commits, one at a time, so that posts at once do not each hold the pieces
    // of a long text (64 KB of text may have as many distinct pieces, 8 MB a few million).
    constexpr std::size_t longest_made_beside = 64 * 1024;
    std::optional<std::string> document;
    if (!db_->incident_index().index.empty())
        if (std::string text = searched_text(report); text.size() <= longest_made_beside)
            document = db_->search_document(text);
    commit_queue::waiter mine{{report, address, now, languages, std::move(document)},
                              std::chrono::steady_clock::now(),
                              {},
                              false,
                              {}};
    std::unique_lock lock(queue.lock);
    queue.waiting.push_back(&mine);
    mine.woken.wait(lock, [&] { return mine.done || queue.waiting.front() == &mine; });
    if (!mine.done) {
        // Nothing here may leave the batch's waiters waiting: a failure of any kind becomes the
        // outcome of each.
        const std::size_t count = std::min(queue.waiting.size(), commit_queue::max_batch);
        std::vector<record_outcome> outcomes;
        std::exception_ptr failure;
        try {
            std::vector<report_to_record> reports;
            reports.reserve(count);
            for (std::size_t i = 0; i < count; ++i)
                reports.push_back(queue.waiting[i]->report);
            lock.unlock();
            // The oldest report of the batch is this caller's: the batch's wait ends with its.
            outcomes = record_incidents(reports, mine.arrived);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!lock.owns_lock())
            lock.lock();
        // Woken under the lock: a waiter told it is done may return at once, and its waiter
        // lives on its stack.
        for (std::size_t i = 0; i < count; ++i) {
            commit_queue::waiter& w = *queue.waiting[i];
            w.outcome = failure ? record_outcome{{}, failure} : std::move(outcomes[i]);
            w.done = true;
            w.woken.notify_one();
        }
        queue.waiting.erase(queue.waiting.begin(), queue.waiting.begin() + count);
        if (!queue.waiting.empty())
            queue.waiting.front()->woken.notify_one();
    }
    if (mine.outcome.error)
        std::rethrow_exception(mine.outcome.error);
    return mine.outcome.recorded;
}

std::vector<record_outcome>
incident_store::record_incidents(std::span<const report_to_record> reports,
                                 std::chrono::steady_clock::time_point waiting_since) {
    std::vector<record_outcome> outcomes(reports.size());
    if (reports.size() > 1) {
        // No savepoint per report: each one makes SQLite's full-text index write the terms it
        // holds so far as a segment of their own, which then have to be merged, and that costs
        // more than the reports' rows. A report the engine refuses is rare; then the batch is
        // rolled back and each report tried alone below, which leaves the others kept just the
        // same.
        try {
            db_->transact(
                [&] {
                    for (std::size_t i = 0; i < reports.size(); ++i)
                        outcomes[i] = {insert_incident(reports[i]), {}};
                    index_incidents(reports, outcomes);
                },
                waiting_since);
            return outcomes;
        } catch (const database_unavailable&) {
            // Each report alone would wait as long again for the same lock.
            std::fill(outcomes.begin(), outcomes.end(),
                      record_outcome{{}, std::current_exception()});
            return outcomes;
        } catch (...) {
            // Nothing of the transaction is kept.
        }
    }
    for (std::size_t i = 0; i < reports.size(); ++i) {
        outcomes[i] = {};
        try {
            db_->transact(
                [&] {
                    outcomes[i].recorded = insert_incident(reports[i]);
                    index_incidents(reports.subspan(i, 1), std::span(outcomes).subspan(i, 1));
                },
                waiting_since);
        } catch (...) {
            outcomes[i].error = std::current_exception();
        }
    }
    return outcomes;
}

recorded_incident incident_store::insert_incident(const report_to_record& r) {
    const incident_report& report = r.report;
    const std::string& now = r.now;
    const std::string& address = r.address;
    recorded_incident recorded;
    const error_signature& s = report.signature;
    // The post that makes the signature is its first; one that meets another post's making
    // waits for its commit and then finds the signature there.
    constexpr const char* known = "SELECT id, status, fix_url, action, default_language FROM "
                                  "signatures WHERE signature = $1";
    const std::string name = signature_id(s);
    auto signature = db_->query(known, {name});
    recorded.repeat = !signature.empty();
    if (signature.empty()) {
        signature = db_->query(
            "INSERT INTO signatures (signature, project, version, module, routine, line, "
            "error_number, first_seen) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
            "ON CONFLICT (signature) DO NOTHING RETURNING id, status, fix_url, action, "
            "default_language",
            {name, s.project, s.version, s.module, s.routine, std::int64_t{s.line},
             std::int64_t{s.error_number}, now});
        if (signature.empty()) {
            recorded.repeat = true;
            signature = db_->query(known, {name});
        }
    }
    const sql_row& row = signature.at(0);
    recorded.answer.status = row.text(1);
    recorded.answer.fix_url = row.text(2);
    recorded.answer.action = row.text(3);
    recorded.answer.default_language = row.text(4);
    // A signature made by this post has no article yet.
    if (recorded.repeat)
        recorded.article_page =
            signature_store(*db_).article_for(row.integer(0), row.text(4), r.languages);
    const auto incident = db_->query(
        "INSERT INTO incidents (signature_id, received_at, address, is_refresh, description, "
        "context, dll_versions, os_name, os_version, os_build, user_login, report, "
        "user_full_name, user_email, user_notes, proxy_server, proxy_port, use_proxy, "
        "custom_proxy) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, "
        "$15, $16, $17, $18, $19) RETURNING number",
        {row.integer(0), now, address, flag(report.is_refresh), report.description, report.context,
         report.dll_versions, report.os_name, report.os_version, report.os_build, report.user_login,
         report.report, report.user_full_name, report.user_email, report.user_notes,
         report.proxy_server, report.proxy_port, flag(report.use_proxy),
         flag(report.custom_proxy)});
    recorded.number = incident.at(0).integer(0);
    // The first incident of a version above the one its family was fixed in marks a regression.
    const auto family = db_->query("SELECT id, fixed_in FROM families WHERE project = $1 AND "
                                   "module = $2 AND routine = $3 AND line = $4 AND "
                                   "error_number = $5 AND fixed_in <> '' AND regressed_in = ''",
                                   family_parameters(s));
    // Of incidents that meet at once, the one whose update finds the family unmarked mails.
    if (!family.empty() && compare_versions(s.version, family[0].text(1)) > 0 &&
        !db_->query("UPDATE families SET regressed_in = $2, regressed_at = $3, "
                    "regressed_incident = $4 WHERE id = $1 AND regressed_in = '' RETURNING id",
                    {family[0].integer(0), s.version, now, recorded.number})
             .empty())
        mail_outbox(*db_).queue_regression_mail(row.integer(0), family[0].text(1), recorded.number,
                                                now);
    db_->query("INSERT INTO signature_counts (signature_id, shard, count, last_seen) "
               "VALUES ($1, $2, 1, $3) ON CONFLICT (signature_id, shard) DO UPDATE SET "
               "count = signature_counts.count + 1, last_seen = CASE WHEN "
               "signature_counts.last_seen < $3 THEN $3 ELSE signature_counts.last_seen END",
               {row.integer(0), recorded.number % count_shards, now});
    return recorded;
}

void incident_store::index_incidents(std::span<const report_to_record> reports,
                                     std::span<const record_outcome> outcomes) {
    const text_index search = db_->incident_index();
    if (search.index.empty())
        return;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const std::optional<std::string>& made = reports[i].search_document;
        db_->query(search.index,
                   {outcomes[i].recorded.number,
                    made ? *made : db_->search_document(searched_text(reports[i].report))});
    }
}

bool incident_store::tidy_search_index(std::int64_t steps) {
    for (std::int64_t step = 0; step < steps; ++step)
        if (!db_->tidy_search_index())
            return false;
    return true;
}

std::optional<stored_incident> incident_store::incident(std::int64_t number) {
    const auto rows = db_->query("SELECT " + incident_columns() +
                                     " FROM incidents i JOIN signatures s ON s.id = "
                                     "i.signature_id WHERE i.number = $1",
                                 {number});
    if (rows.empty())
        return std::nullopt;
    return incident_of(rows[0]);
}

} // namespace tarquel::site
