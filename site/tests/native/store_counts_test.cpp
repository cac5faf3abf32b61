// The counts a signature's page and the lists read from the store's day counts follow every
// insert and delete of an incident, and agree with the incidents counted one by one; the search
// finds by the rare pieces of a text exactly what its phrase finds. On SQLite, and again on
// PostgreSQL (site.postgres.store).
#include "site_fixture.h"

#include "site/logic/utc_time.h"
#include "site/store/store.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace tarquel::site::testing {
namespace {

// Only the routine varies in the signature's parts, so reports with the same routine fall under
// one signature. For "Counted" its name is Orders_1.2.0_modPrint_Counted_120_9, the text by which
// the tests look up its id.
incident_report report(const std::string& routine, const std::string& email,
                       const std::string& login, const std::string& windows,
                       const std::string& notes = "") {
    incident_report r;
    r.signature = {"Orders", "1.2.0", "modPrint", routine, 120, 9};
    r.description = "Subscript out of range";
    r.os_name = windows;
    r.os_version = "10.0";
    r.os_build = windows == "Windows 11" ? "22631" : "19045";
    r.user_email = email;
    r.user_login = login;
    r.user_notes = notes;
    return r;
}

// When the deletes below are made, as the history records them.
const std::string deleted_at = "2024-06-01T00:00:00Z";

// A day below ten gets a leading zero, so that the texts sort in the order of their times:
// day_at(2) is 2024-05-02T12:00:00Z. The store is asked with such texts and the tests compare them
// as text, so the width must stay fixed.
std::string day_at(int day, const char* time = "12:00:00") {
    return "2024-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T" + time + "Z";
}

TEST(StoreCounts, FollowEveryInsertAndDelete) {
    store db(served_site::test_database());
    struct sent {
        int day;
        const char* time;
        const char* email;
        const char* login;
        const char* windows;
    };
    // Six incidents of three users: ann on days 1 and 2, bob twice by his login alone, and carl;
    // the incident without email and login counts as an incident but not as a user. The first two
    // lie one second apart on either side of midnight, so a count put on the wrong day shows.
    const sent reports[] = {
        {1, "23:59:59", "ann@example.com", "ann", "Windows 10"},
        {2, "00:00:00", "Ann@Example.com", "ann", "Windows 10"}, // the same user in any case
        {2, "08:00:00", "", "Bob", "Windows 11"},                // told by the login
        {2, "09:00:00", "", "bob", "Windows 11"},
        {3, "10:00:00", "", "", "Windows 10"}, // no user at all
        {3, "11:00:00", "carl@example.com", "carl", "Windows 11"},
    };
    // Holds the incident numbers in the order of the reports, so numbers[2] is Bob's first
    // incident and numbers[5] is carl's. The deletes below depend on that order.
    std::vector<std::int64_t> numbers;
    for (const sent& s : reports)
        numbers.push_back(db.incidents()
                              .record_incident(report("Counted", s.email, s.login, s.windows),
                                               "192.0.2.1", day_at(s.day, s.time))
                              .number);
    // A second signature on day 2 tells counts of one signature from counts of the whole store:
    // day 2 then has 3 incidents for "Counted" and 4 in all.
    db.incidents().record_incident(report("Other", "dora@example.com", "dora", "Windows 7"),
                                   "192.0.2.1", day_at(2));
    const std::int64_t id =
        db.signatures().signature_named("Orders_1.2.0_modPrint_Counted_120_9")->id;

    using counts = std::vector<std::pair<std::string, std::int64_t>>;
    // The window from 08:30 on day 2 cuts through that day. Of its three incidents just bob's at
    // 09:00 remains, and with the two of day 3 that makes 3 incidents and 2 users, bob and carl. A
    // sum of whole days would give 5.
    const struct {
        const char* what;
        const char* since;
        std::int64_t incidents, users;
        counts by_name;
    } windows[] = {
        {"from a day's start",
         "2024-05-02T00:00:00Z",
         5,
         3,
         {{"Windows 11", 3}, {"Windows 10", 2}}},
        {"from within a day", "2024-05-02T08:30:00Z", 3, 2, {{"Windows 10", 1}, {"Windows 11", 2}}},
        {"from before the first",
         "2024-04-01T00:00:00Z",
         6,
         3,
         {{"Windows 11", 3}, {"Windows 10", 3}}},
        {"from after the last", "2024-05-04T00:00:00Z", 0, 0, {}},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        const signature_spread spread = db.lists().spread_of(id, w.since);
        EXPECT_EQ(w.incidents, spread.incidents);
        EXPECT_EQ(w.users, spread.users);
        counts by_name = w.by_name;
        // The spread lists the largest count first and equal counts by name. The expected rows are
        // sorted the same way because one window above is written in another order, with Windows
        // 10 and its 1 before Windows 11 and its 2.
        std::sort(by_name.begin(), by_name.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        EXPECT_EQ(by_name, spread.by_name);
    }
    EXPECT_EQ((counts{{"2024-05-01", 1}, {"2024-05-02", 3}, {"2024-05-03", 2}}),
              db.lists().incidents_per_day("2024-05-01", id));
    // Without an id the days count the incidents of both signatures, hence 4 on day 2. Day 1 is
    // left out because the start day itself is the first one listed.
    EXPECT_EQ((counts{{"2024-05-02", 4}, {"2024-05-03", 2}}),
              db.lists().incidents_per_day("2024-05-02"));
    EXPECT_EQ(6, db.lists().incident_count(id, {}));

    // The signatures' window counts, from within a day: since 2024-05-02T08:30 and the day
    // before it.
    const auto ranked =
        db.lists().signatures("2024-05-02T08:30:00Z", "2024-05-01T08:30:00Z", "", 10);
    ASSERT_EQ(2u, ranked.size());
    EXPECT_EQ(id, ranked[0].id);
    // The earlier window runs from 08:30 on day 1 up to 08:30 on day 2 and takes in 23:59:59,
    // 00:00:00 and 08:00:00, which makes 3. The other signature's incident at 12:00 on day 2 is in
    // the recent window alone, hence 1 and 0 below.
    EXPECT_EQ(3, ranked[0].recent);
    EXPECT_EQ(3, ranked[0].before);
    EXPECT_EQ(1, ranked[1].recent);
    EXPECT_EQ(0, ranked[1].before);

    // Deletes: a contact (both of Ann's), one incident (Bob's first), the retention (day 1).
    EXPECT_EQ(2, db.incidents().delete_contact("ANN@example.com", "staff", deleted_at).incidents);
    EXPECT_EQ(1, db.incidents().delete_incident(numbers[2], "staff", deleted_at).incidents);
    // Day 1 held nothing but Ann's incident, which went with her contact, so the retention finds
    // nothing left before day 2. A delete that matches nothing must leave the counts as they are.
    EXPECT_EQ(0,
              db.incidents().delete_incidents_before(day_at(2, "00:00:00"), deleted_at).incidents);
    const signature_spread after = db.lists().spread_of(id, "2024-04-01T00:00:00Z");
    // Left are bob's at 09:00 on day 2, the one without a user and carl's on day 3. Two of them
    // are on Windows 11 and one on Windows 10, and day 1 is gone from the day counts instead of
    // staying with a zero.
    EXPECT_EQ(3, after.incidents);
    EXPECT_EQ(2, after.users) << "bob's second incident and carl's";
    EXPECT_EQ((counts{{"Windows 11", 2}, {"Windows 10", 1}}), after.by_name);
    EXPECT_EQ((counts{{"2024-05-02", 1}, {"2024-05-03", 2}}),
              db.lists().incidents_per_day("2024-04-01", id));
    EXPECT_EQ(3, db.lists().incident_count(id, {}));
    // The cutoff falls within day 3, so that day's count must drop by one and not vanish. Deleted
    // are bob's at 09:00 and the other signature's at 12:00 on day 2, and the one without a user
    // at 10:00 on day 3; carl's at 11:00 stays.
    EXPECT_EQ(3,
              db.incidents().delete_incidents_before(day_at(3, "10:30:00"), deleted_at).incidents)
        << "the other signature's too";
    EXPECT_EQ(1, db.lists().incident_count(id, {}));
    EXPECT_EQ((counts{{"2024-05-03", 1}}), db.lists().incidents_per_day("2024-04-01", id));
    EXPECT_EQ(1, db.lists().spread_of(id, "2024-04-01T00:00:00Z").users);

    // A user's newest incident deleted: the user counts only in a window with an older one.
    const std::int64_t older =
        db.incidents()
            .record_incident(report("Counted", "carl@example.com", "carl", "Windows 11"),
                             "192.0.2.1", day_at(1))
            .number;
    EXPECT_EQ(1, db.lists().spread_of(id, "2024-05-03T00:00:00Z").users);
    EXPECT_EQ(1, db.incidents().delete_incident(numbers[5], "staff", deleted_at).incidents);
    // With carl's incident of day 3 gone, his newest is the one of day 1. A window from day 2 must
    // no longer count him while one from day 1 still does, so his newest time has to move back on
    // a delete and not merely disappear.
    EXPECT_EQ(0, db.lists().spread_of(id, "2024-05-02T00:00:00Z").users);
    EXPECT_EQ(1, db.lists().spread_of(id, "2024-05-01T00:00:00Z").users);
    EXPECT_EQ(1, db.incidents().delete_incident(older, "staff", deleted_at).incidents);
    EXPECT_EQ(0, db.lists().spread_of(id, "2024-04-01T00:00:00Z").users);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of a letter such as Ä have where char is signed.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Windows that start at any minute and second, counted from the day and hour counts with the
// incidents of the partial hour, agree with the incidents kept counted one by one, before and
// after deletes by incident, by contact and by retention (the cutoff within an hour).
TEST(StoreCounts, WindowsFromAnyTimeAreExact) {
    store db(served_site::test_database());
    // The test's own record of what the store should hold. A deleted incident stays in the list
    // with kept set to false, so the indexes and numbers used by later steps do not shift.
    struct sent {
        std::string received_at, routine, email, login;
        std::int64_t number = 0;
        bool kept = true;
    };
    // The times sit on the edges of hours and days, such as 23:00:00, 23:59:59 and 00:00:00, and
    // on both sides of 08:45:00. There a mistake between a full hour's count and the partial
    // hour's incidents would show.
    std::vector<sent> reports = {
        {"2024-05-01T22:10:00Z", "Counted", "ann@example.com", "ann"},
        {"2024-05-01T23:00:00Z", "Other", "", "bob"},
        {"2024-05-01T23:59:59Z", "Counted", "", "Bob"},
        {"2024-05-02T00:00:00Z", "Counted", "carl@example.com", "carl"},
        {"2024-05-02T00:30:00Z", "Other", "Ann@Example.com", "ann"},
        {"2024-05-02T07:15:00Z", "Counted", "", ""},
        {"2024-05-02T08:00:00Z", "Counted", "dora@example.com", "dora"},
        {"2024-05-02T08:44:59Z", "Counted", "ann@example.com", "ann"},
        {"2024-05-02T08:45:00Z", "Counted", "", "bob"},
        {"2024-05-02T08:45:00Z", "Other", "carl@example.com", "carl"},
        {"2024-05-02T09:00:00Z", "Counted", "", "erik"},
        {"2024-05-03T10:05:00Z", "Counted", "ann@example.com", "ann"},
        {"2024-05-03T23:30:00Z", "Other", "", "bob"},
    };
    for (sent& s : reports)
        s.number = db.incidents()
                       .record_incident(report(s.routine, s.email, s.login, "Windows 10"),
                                        "192.0.2.1", s.received_at)
                       .number;
    const std::int64_t id =
        db.signatures().signature_named("Orders_1.2.0_modPrint_Counted_120_9")->id;

    // Every 20 minutes from the evening before the first to the day after the last, and the
    // seconds around the incidents at 08:45 and midnight.
    const auto may = [](int day, int hour, int minute = 0, int second = 0) {
        return clock::time_point(std::chrono::sys_days(std::chrono::year{2024} / 5 / day)) +
               std::chrono::hours(hour) + std::chrono::minutes(minute) +
               std::chrono::seconds(second);
    };
    std::vector<clock::time_point> starts = {may(2, 8, 44, 58), may(2, 8, 44, 59), may(2, 8, 45, 1),
                                             may(1, 23, 59, 59)};
    // The step gives three starts an hour over 75 hours, so 225 windows besides the four above.
    // One in three starts on a full hour, where there is no partial hour to add.
    for (auto at = may(1, 21); at < may(5, 0); at += std::chrono::minutes(20))
        starts.push_back(at);
    const auto expect_exact = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const clock::time_point start : starts) {
            const std::string since = utc_text(start);
            const std::string before_since = utc_text(start - std::chrono::hours(24));
            SCOPED_TRACE(since);
            // Both maps are read with operator[], so a routine with no incident in a window yields
            // 0 instead of an error.
            std::map<std::string, std::int64_t> recent, earlier;
            std::set<std::string> users;
            for (const sent& s : reports) {
                if (!s.kept)
                    continue;
                // A window includes its start: an incident at 08:45:00 counts as recent since
                // 08:45:00 and as earlier since 08:45:01. The comparison of texts gives the order
                // of times because both sides have the same fixed form.
                if (s.received_at >= since) {
                    ++recent[s.routine];
                    // A user is told by the email, or by the login if there is no email, in any
                    // case of letters. Thus "Bob" and "bob" both become l:bob, and the prefixes
                    // keep a login from being taken for an equal email.
                    if (s.routine == "Counted" && !(s.email + s.login).empty())
                        users.insert(lower(s.email.empty() ? "l:" + s.login : "e:" + s.email));
                } else if (s.received_at >= before_since)
                    ++earlier[s.routine];
            }
            const signature_spread spread = db.lists().spread_of(id, since);
            EXPECT_EQ(recent["Counted"], spread.incidents);
            EXPECT_EQ(static_cast<std::int64_t>(users.size()), spread.users);
            // These incidents all run on Windows 10, so the one row by name must hold the whole
            // count; a window with no incident has no row.
            const std::int64_t named = spread.by_name.empty() ? 0 : spread.by_name[0].second;
            EXPECT_EQ(recent["Counted"], named);
            const auto listed = db.lists().signatures(since, before_since, "", 10);
            // Both signatures are expected even if a window has no incident of theirs, so the list
            // must give them with zeros. This holds after the deletes too, since each keeps at
            // least one incident.
            EXPECT_EQ(2u, listed.size());
            for (const signature_summary& s : listed) {
                const std::string routine = s.parts.routine;
                EXPECT_EQ(recent[routine], s.recent) << routine;
                EXPECT_EQ(earlier[routine], s.before) << routine;
            }
            // A page after the first counts its own rows' earlier window; the families (one
            // signature each here) add up both windows.
            auto& lists = db.lists();
            const auto first =
                lists.signature_page(since, before_since, "", signature_order::window, {}, 1);
            // With one row to a page and two signatures there must be a next position. The assert
            // also guards the dereference that follows.
            ASSERT_TRUE(first.next);
            const auto second = lists.signature_page(since, before_since, "",
                                                     signature_order::window, *first.next, 1);
            ASSERT_EQ(1u, second.rows.size());
            EXPECT_EQ(earlier[second.rows[0].parts.routine], second.rows[0].before);
            for (const family_summary& f :
                 lists.family_page(since, before_since, "", signature_order::total, {}, 10).rows) {
                EXPECT_EQ(recent[f.parts.routine], f.recent) << f.parts.routine;
                EXPECT_EQ(earlier[f.parts.routine], f.before) << f.parts.routine;
            }
        }
    };
    expect_exact("as recorded");

    // Applies a delete to the test's own record and returns how many incidents it took, which is
    // what the store's delete must report. Incidents already gone are not counted again.
    const auto forget = [&](const auto& which) {
        std::int64_t n = 0;
        for (sent& s : reports)
            if (s.kept && which(s)) {
                s.kept = false;
                ++n;
            }
        return n;
    };
    // The incident at index 8 is bob's at 08:45:00, so the partial hour from 08:40 loses one of
    // its incidents.
    EXPECT_EQ(1, db.incidents().delete_incident(reports[8].number, "staff", deleted_at).incidents);
    forget([&](const sent& s) { return s.number == reports[8].number; });
    expect_exact("after an incident's delete");
    // Carl has two incidents, one under each signature, so one delete must lower the counts of
    // both.
    EXPECT_EQ(forget([](const sent& s) { return lower(s.email) == "carl@example.com"; }),
              db.incidents().delete_contact("CARL@example.com", "staff", deleted_at).incidents);
    expect_exact("after a contact's delete");
    // The cutoff itself is kept: ann's incident at exactly 08:44:59 stays, while six older ones
    // go.
    EXPECT_EQ(forget([](const sent& s) { return s.received_at < "2024-05-02T08:44:59Z"; }),
              db.incidents().delete_incidents_before("2024-05-02T08:44:59Z", deleted_at).incidents);
    expect_exact("after the retention's delete");
}

TEST(StoreSearch, FindsByRarePiecesWhatThePhraseFinds) {
    store db(served_site::test_database());
    // Many users of one domain, so that its pieces are in most incidents; a few texts of their
    // own among them.
    std::vector<incident_report> reports;
    // Each of the 300 users gets 8 incidents. The remainders 7 and 9 of 500 each occur 5 times
    // below 2400, so each of the two notes is in 5 incidents.
    for (int n = 0; n < 2400; ++n)
        reports.push_back(report("Searched", "user" + std::to_string(n % 300) + "@example.com",
                                 "user" + std::to_string(n % 300), "Windows 10",
                                 n % 500 == 7   ? "the Ärger with the \"quoted\" printer"
                                 : n % 500 == 9 ? "code abababab-c"
                                                : ""));
    // In six commits, so that the index holds several segments to merge.
    const std::string address = "192.0.2.1", now = day_at(5);
    // The number of reports must be a multiple of 400, or the inner loop would read past the end
    // of the list in the last batch.
    for (std::size_t first = 0; first < reports.size(); first += 400) {
        std::vector<report_to_record> batch;
        for (std::size_t i = first; i < first + 400; ++i)
            batch.push_back({reports[i], address, now});
        for (const record_outcome& outcome : db.incidents().record_incidents(batch))
            ASSERT_FALSE(outcome.error);
    }

    const auto holding = [&](const std::string& text) {
        return static_cast<std::int64_t>(
            std::count_if(reports.begin(), reports.end(), [&](const incident_report& r) {
                return lower(r.user_email).find(lower(text)) != std::string::npos ||
                       lower(r.user_notes).find(lower(text)) != std::string::npos;
            }));
    };
    // The text "ababab-c" lies within "abababab-c" from its third letter on. A comparison begun at
    // the first letter fails at the seventh, and must start again two letters later to find it.
    const struct {
        const char* what;
        const char* text;
        std::int64_t found;
    } cases[] = {
        {"an address of the common domain", "user42@example.com", holding("user42@example.com")},
        {"in another case", "USER42@EXAMPLE.COM", holding("user42@example.com")},
        {"only common pieces", "example.com", 2400},
        {"a piece of an address", "er123@exa", holding("er123@exa")},
        {"a text with a quote", "\"quoted\" printer", holding("\"quoted\" printer")},
        {"a text that starts again within its own pieces", "ababab-c", holding("ababab-c")},
        {"pieces that are there, not one after the other", "user42@printer", 0},
        {"nothing of it there", "zzz-none", 0},
    };
    // The same before and after the index is tidied.
    for (const char* when : {"as written", "tidied"}) {
        // The first round searches the index as the six commits left it and then has it merged;
        // the second asks the same of the merged index, so merging must not lose or double an
        // incident.
        SCOPED_TRACE(when);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.found, db.lists().search_count(c.text));
            // The rows must be as many as the count says, with the newest number first. The
            // comparison is strict, which also rules out the order of equal numbers as a cause of
            // failure.
            const auto page = db.lists().search(c.text, {}, every_row);
            EXPECT_EQ(c.found, static_cast<std::int64_t>(page.rows.size()));
            EXPECT_TRUE(
                std::is_sorted(page.rows.begin(), page.rows.end(),
                               [](const auto& a, const auto& b) { return a.number > b.number; }));
        }
        EXPECT_FALSE(db.incidents().tidy_search_index(1000)) << "all merged";
    }
    // A letter beyond ASCII in another case, folded as the index folds it (PostgreSQL's ILIKE
    // folds by the database's locale, which may be C).
    if (!db.shared())
        EXPECT_EQ(5, db.lists().search_count("the ärger"));
}

} // namespace
} // namespace tarquel::site::testing
