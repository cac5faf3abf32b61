// Administrators and disabled accounts in the store, on SQLite and on PostgreSQL: the last
// enabled administrator stays, also when two administrators disable each other at once; a
// disabled account's sessions and tokens are refused.
#include "site_fixture.h"

#include <barrier>

namespace tarquel::site::testing {
namespace {

// Every call in these tests passes this one fixed time, so nothing expires between steps: a
// session that ends 2030-01-02 still has a day left, and its refusal must come from something
// else.
constexpr const char* now = "2030-01-01T00:00:00Z";

// Refusals come in two forms here: a change that would leave no enabled administrator throws
// std::invalid_argument, while a taken name or an unknown id only returns false.
TEST(Accounts, TheLastEnabledAdministratorStays) {
    store db(served_site::test_database());
    ASSERT_TRUE(db.accounts().add("first", "hash", now));
    ASSERT_TRUE(db.accounts().add("second", "hash", now));
    ASSERT_TRUE(db.accounts().add("third", "hash", now, true));
    ASSERT_FALSE(db.accounts().add("third", "hash", now, true));
    // Looks the account up by name on each call and dereferences the result unchecked, so the name
    // must be one added above.
    auto id = [&](const char* name) { return db.accounts().named(name)->id; };
    EXPECT_TRUE(db.accounts().named("first")->administrator) << "the first account administers";
    EXPECT_FALSE(db.accounts().named("second")->administrator);
    EXPECT_TRUE(db.accounts().named("third")->administrator);

    using change = account_change;
    // The steps share one store and each builds on the state the earlier ones left, so their order
    // matters. Enabled administrators go from first and third, to first alone, to both again, to
    // third alone once first is staff, and end with second alone. Step nine is refused because
    // second, though an administrator by then, is still disabled.
    const struct {
        const char* what;
        const char* name;
        change asked;
        bool refused;
    } steps[] = {
        {"another administrator may go", "third", change::disable, false},
        {"the last enabled one may not be disabled", "first", change::disable, true},
        {"nor made staff", "first", change::end_administrator, true},
        {"a disabled administrator is none that counts", "third", change::enable, false},
        {"with two again, one may be made staff", "first", change::end_administrator, false},
        {"the one left may not", "third", change::end_administrator, true},
        {"staff may be disabled", "second", change::disable, false},
        {"and made an administrator while disabled", "second", change::make_administrator, false},
        {"which does not count until enabled", "third", change::disable, true},
        {"enabled, it counts", "second", change::enable, false},
        {"and the other may go", "third", change::disable, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.refused)
            EXPECT_THROW(db.accounts().change(id(s.name), s.asked, now), std::invalid_argument);
        else
            EXPECT_TRUE(db.accounts().change(id(s.name), s.asked, now));
    }
    EXPECT_FALSE(db.accounts().change(999999, change::disable, now)) << "no such account";
    EXPECT_FALSE(db.accounts().named("third")->disabled_at.empty());
    // An empty disabled_at is what marks an account as enabled; second was disabled in step seven,
    // so this also shows that enabling clears the time again.
    EXPECT_FALSE(db.accounts().named("second")->disabled_at.size());
    ASSERT_TRUE(db.accounts().add("fourth", "hash", now));
    EXPECT_FALSE(db.accounts().named("fourth")->administrator)
        << "an enabled administrator is there: staff";
}

// Each credential is first shown to work and then shown to be refused, so the refusals can only
// come from the change made in between.
TEST(Accounts, ADisabledAccountsSessionsAndTokensEnd) {
    store db(served_site::test_database());
    // Added first, this account becomes the administrator. The second one is then plain staff, and
    // disabling it does not run into the rule about the last enabled administrator.
    ASSERT_TRUE(db.accounts().add("boss", "hash", now));
    ASSERT_TRUE(db.accounts().add("staff", "hash", now));
    const std::int64_t staff = db.accounts().named("staff")->id;
    db.accounts().add_session("session", staff, "csrf", now, "2030-01-02T00:00:00Z");
    db.accounts().add_api_token("staff", "token", now);
    ASSERT_TRUE(db.accounts().session("session", now));
    EXPECT_FALSE(db.accounts().session("session", now)->administrator);
    ASSERT_TRUE(db.accounts().api_user("token", now));
    ASSERT_TRUE(db.accounts().change(staff, account_change::disable, now));
    EXPECT_FALSE(db.accounts().session("session", now));
    EXPECT_FALSE(db.accounts().api_user("token", now));
    EXPECT_THROW(db.accounts().add_api_token("staff", "another", now), std::invalid_argument);
    // Enabling the account again tells an ended session from one merely hidden while the account
    // is disabled: had the session been held, it would work again here, its time not being up.
    ASSERT_TRUE(db.accounts().change(staff, account_change::enable, now));
    EXPECT_FALSE(db.accounts().session("session", now)) << "the sessions were ended, not held";
    EXPECT_FALSE(db.accounts().api_user("token", now)) << "the tokens were revoked";

    // The earlier session is gone for good, so the reset needs a fresh one to end.
    db.accounts().add_session("again", staff, "csrf", now, "2030-01-02T00:00:00Z");
    ASSERT_TRUE(db.accounts().reset_password(staff, "new hash"));
    EXPECT_FALSE(db.accounts().session("again", now)) << "a reset ends the sessions";
    EXPECT_EQ("new hash", db.accounts().named("staff")->password_hash);
    EXPECT_FALSE(db.accounts().reset_password(999999, "hash"));
}

// Both threads ask for a change that is allowed on its own; only together would they leave no
// administrator. A check and an update that are not one atomic step would let both through.
TEST(Accounts, TwoAdministratorsDisablingEachOtherAtOnceLeaveOne) {
    store db(served_site::test_database());
    // Whether the two changes really overlap depends on timing, so the race is run twenty times on
    // one store, with new names each round because a taken name is refused.
    for (int round = 0; round < 20; ++round) {
        const std::string a = "a" + std::to_string(round), b = "b" + std::to_string(round);
        ASSERT_TRUE(db.accounts().add(a, "hash", now, true));
        // Both new administrators are added before the older ones are disabled, so the clearing
        // loop below never meets the last enabled one and cannot throw.
        ASSERT_TRUE(db.accounts().add(b, "hash", now, true));
        // The administrators before this round's are disabled: these two are the only ones.
        for (const account& other : db.accounts().all())
            if (other.name != a && other.name != b && other.disabled_at.empty())
                db.accounts().change(other.id, account_change::disable, now);
        const std::int64_t ids[] = {db.accounts().named(a)->id, db.accounts().named(b)->id};
        // Holds each thread until the other has arrived, so that the time it takes to start a
        // thread does not put the two changes one after the other.
        std::barrier start(2);
        int refused = 0;
        // Guards the count while the threads run, as both would write it if both were refused.
        // After the joins it is read without the lock.
        std::mutex counted;
        auto disable = [&](std::int64_t id) {
            start.arrive_and_wait();
            // An exception that leaves a thread's function ends the whole process, so the expected
            // refusal is caught and counted inside the thread.
            try {
                db.accounts().change(id, account_change::disable, now);
            } catch (const std::invalid_argument&) {
                const std::lock_guard guard(counted);
                ++refused;
            }
        };
        std::thread first(disable, ids[0]), second(disable, ids[1]);
        first.join();
        second.join();
        // A count of 0 would mean that both were disabled, 2 that neither was.
        EXPECT_EQ(1, refused) << "round " << round;
        // The two are unequal only if exactly one account is disabled, which checks the stored
        // state as well as the answers the threads got.
        EXPECT_NE(db.accounts().of(ids[0])->disabled_at.empty(),
                  db.accounts().of(ids[1])->disabled_at.empty())
            << "round " << round;
    }
}

} // namespace
} // namespace tarquel::site::testing
