// Reports recorded at the same time share one synced transaction: each caller still gets its own
// committed incident, and a report the engine refuses takes none of the others with it.
#include "site_fixture.h"

#include "site/logic/incident_report.h"
#include "site/store/sqlite_database.h"

#include <filesystem>
#include <unistd.h>
#include <set>

namespace tarquel::site::testing {
namespace {

// Slot 16 has to be the UserNotes item of the fixture's list; put in another slot, the notes would
// be a second UserNotes field and the report refused. Since nothing but the notes differs, all
// reports made here share one signature.
incident_report report_with_notes(const std::string& notes) {
    std::vector<std::wstring> items = library_items();
    items[16] = L"UserNotes:" + std::wstring(notes.begin(), notes.end());
    return read_incident_report(library_body(items));
}

// A database file of its own in the test's temporary folder, removed afterwards.
struct database_file {
    std::string path;
    // The process number keeps test runs going on at the same time apart; the removal clears what
    // an earlier run with the same number may have left.
    explicit database_file(const std::string& name)
        : path(::testing::TempDir() + "/" + name + std::to_string(::getpid()) + ".sqlite") {
        std::filesystem::remove(path);
    }
    // In write-ahead mode SQLite keeps two companions beside the database, -wal and -shm. Removing
    // a file that isn't there is no error.
    ~database_file() {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
    }
};

TEST(GroupCommit, AReportTheEngineRefusesLeavesTheOthersOfItsBatchCommitted) {
    // The two ways differ in what is left of the batch. ABORT undoes the failing insert and keeps
    // the transaction open; ROLLBACK ends the transaction and takes the first report, already
    // inserted, with it, so that report has to be written again.
    const struct {
        const char* what;
        const char* raise; // how the engine refuses the report
    } cases[] = {
        {"the statement fails", "ABORT"},
        {"the engine drops the whole transaction", "ROLLBACK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the store so that it is destroyed after it: the connections are closed
        // by the time the files are removed.
        const database_file file("refused");
        store db(std::make_unique<sqlite_database>(file.path));
        // Made through a second connection, and after the store, because the trigger needs the
        // incidents table to exist.
        sqlite_database(file.path).query(
            std::string("CREATE TRIGGER refuse BEFORE INSERT ON incidents "
                        "WHEN NEW.user_notes = 'refuse me' BEGIN SELECT RAISE(") +
                c.raise + ", 'refused'); END",
            {});
        const std::string address = "127.0.0.1", now = "2024-05-01T12:00:00Z";
        const incident_report first = report_with_notes("first"),
                              refused = report_with_notes("refuse me"),
                              last = report_with_notes("last");
        // The refused report stands in the middle, so the test sees both what was written before
        // the failure and what comes after it.
        const report_to_record batch[] = {
            {first, address, now}, {refused, address, now}, {last, address, now}};
        const std::vector<record_outcome> outcomes = db.incidents().record_incidents(batch);
        // One outcome per report, in the order of the batch; a failure is handed back in its
        // outcome and not thrown from the call.
        ASSERT_EQ(3u, outcomes.size());
        EXPECT_FALSE(outcomes[0].error);
        EXPECT_TRUE(outcomes[1].error);
        EXPECT_THROW(std::rethrow_exception(outcomes[1].error), database_error);
        EXPECT_FALSE(outcomes[2].error);
        // The first report opens the signature and the last repeats it, although both were
        // recorded by the same call.
        EXPECT_FALSE(outcomes[0].recorded.repeat);
        EXPECT_TRUE(outcomes[2].recorded.repeat);
        const auto stored = db.lists().newest_incidents(10);
        // Newest first, so the last report of the batch is at index 0.
        ASSERT_EQ(2u, stored.size());
        EXPECT_EQ(outcomes[2].recorded.number, stored[0].number);
        EXPECT_EQ("last", stored[0].report.user_notes);
        EXPECT_EQ(outcomes[0].recorded.number, stored[1].number);
        EXPECT_EQ("first", stored[1].report.user_notes);
        // The signature counts 2, not 3: the refused report must leave no trace in the counter,
        // nor in the search index checked next.
        EXPECT_EQ(2, db.signatures().signature(stored[0].signature_id)->incidents);
        EXPECT_EQ(1, db.lists().search_count("first"));
        EXPECT_EQ(1, db.lists().search_count("last"));
        EXPECT_EQ(0, db.lists().search_count("refuse me"));
    }
}

// The store puts reports into the search index itself, after their rows: each way a report is
// written (a batch, alone, a copy of another store) leaves it found by a piece of any of its
// texts, in any case.
TEST(GroupCommit, EveryReportWrittenIsFoundBySearch) {
    const database_file file("searched"), copied("searched_copy");
    store db(std::make_unique<sqlite_database>(file.path));
    const std::string address = "127.0.0.1", now = "2024-05-01T12:00:00Z";
    const incident_report first = report_with_notes("batched Alpha"),
                          second = report_with_notes("batched Beta");
    const report_to_record batch[] = {{first, address, now}, {second, address, now}};
    for (const record_outcome& outcome : db.incidents().record_incidents(batch))
        EXPECT_FALSE(outcome.error);
    db.incidents().record_incident(report_with_notes("alone Gamma"), address, now);
    store copy(std::make_unique<sqlite_database>(copied.path));
    copy.copy_from(db);
    for (store* searched : {&db, &copy}) {
        SCOPED_TRACE(searched == &db ? "the store written" : "its copy");
        // The counts rest on three reports. BATCHED finds the two of the batch despite its case,
        // lone gam matches across the blank in "alone Gamma", and the mail address is in all
        // three.
        const struct {
            const char* text;
            std::int64_t found;
        } cases[] = {{"BATCHED", 2},  {"alpha", 1},       {"beta", 1},
                     {"lone gam", 1}, {"ANN@example", 3}, {"no such text", 0}};
        for (const auto& c : cases)
            EXPECT_EQ(c.found, searched->lists().search_count(c.text)) << c.text;
    }
}

TEST(GroupCommit, ReportsPostedAtOnceEachGetTheirOwnCommittedIncident) {
    const database_file file("concurrent");
    store db(std::make_unique<sqlite_database>(file.path));
    constexpr int threads = 16, each = 20;
    // Sized before the threads start, and thread t appends only to numbers[t], so the vectors need
    // no lock. The lambda takes t by value because the loop goes on changing it.
    std::vector<std::vector<std::int64_t>> numbers(threads);
    std::vector<std::thread> posting;
    for (int t = 0; t < threads; ++t)
        posting.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                numbers[t].push_back(
                    db.incidents()
                        .record_incident(
                            report_with_notes(std::to_string(t) + "/" + std::to_string(i)),
                            "127.0.0.1", "2024-05-01T12:00:00Z")
                        .number);
        });
    for (std::thread& t : posting)
        t.join();
    // Read back through a connection of its own: what was answered is in the file.
    store reread(std::make_unique<sqlite_database>(file.path));
    // insert reports false in second when the number is already there, which would mean that two
    // callers were given the same incident.
    std::set<std::int64_t> seen;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < each; ++i) {
            const std::int64_t number = numbers[t][i];
            EXPECT_TRUE(seen.insert(number).second) << "number given twice: " << number;
            const auto stored = reread.incidents().incident(number);
            ASSERT_TRUE(stored) << number;
            // The notes name the thread and the round, so a number handed to the wrong caller
            // shows up even when no number is given twice.
            EXPECT_EQ(std::to_string(t) + "/" + std::to_string(i), stored->report.user_notes);
        }
    // The limit of 1000 is well above the 16 * 20 = 320 reports, so an equal size also shows that
    // none was stored twice.
    const auto newest = reread.lists().newest_incidents(1000);
    EXPECT_EQ(static_cast<std::size_t>(threads * each), newest.size());
    // All 320 share one signature; a lower count would mean that an update was lost between
    // batches.
    EXPECT_EQ(threads * each, reread.signatures().signature(newest[0].signature_id)->incidents);
}

} // namespace
} // namespace tarquel::site::testing
