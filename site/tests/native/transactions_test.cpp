// A transaction of the engine keeps all of its work or none of it, and its statements see one
// another's writes in order, also where the engine sends a write together with what follows it
// (PostgreSQL's writes that return nothing go with the next statement or the commit). On SQLite,
// and again on PostgreSQL (site.postgres.store).
#include "site_fixture.h"

namespace tarquel::site::testing {
namespace {

std::int64_t rows_in(database& db) {
    return db.query("SELECT COUNT(*) FROM notes").at(0).integer(0);
}

TEST(Transactions, KeepAllOrNothingAndSeeTheirOwnWrites) {
    const auto db = served_site::test_database();
    db->query("CREATE TABLE notes (id BIGINT PRIMARY KEY, note TEXT NOT NULL)");

    std::string seen;
    db->transact([&] {
        db->query("INSERT INTO notes (id, note) VALUES ($1, $2)", {std::int64_t{1}, "first"});
        db->query("UPDATE notes SET note = note || $2 WHERE id = $1", {std::int64_t{1}, "!"});
        seen = db->query("SELECT note FROM notes WHERE id = $1", {std::int64_t{1}}).at(0).text(0);
    });
    EXPECT_EQ(seen, "first!");

    // A write that fails, reported by a statement after it or by the commit: the transaction
    // fails with the server's reason, and the writes before it are not kept.
    const struct {
        const char* what;
        std::function<void()> after;
    } failures[] = {
        {"a read follows", [&] { db->query("SELECT COUNT(*) FROM notes"); }},
        {"the commit follows", [] {}},
    };
    for (const auto& f : failures) {
        try {
            db->transact([&] {
                db->query("INSERT INTO notes (id, note) VALUES ($1, $2)", {std::int64_t{2}, "x"});
                db->query("INSERT INTO notes (id, note) VALUES ($1, $2)", {std::int64_t{1}, "x"});
                f.after();
            });
            ADD_FAILURE() << f.what << ": a key given twice was committed";
        } catch (const database_error& e) {
            EXPECT_NE(std::string(e.what()).find("notes"), std::string::npos) << e.what();
        }
        EXPECT_EQ(rows_in(*db), 1) << f.what;
    }

    // The work fails on its own after a write: nothing of it is kept.
    EXPECT_THROW(db->transact([&] {
        db->query("INSERT INTO notes (id, note) VALUES ($1, $2)", {std::int64_t{3}, "y"});
        throw std::runtime_error("the work gave up");
    }),
                 std::runtime_error);
    EXPECT_EQ(rows_in(*db), 1);

    // Work that runs no statement commits nothing and fails nothing; the next one is kept.
    db->transact([] {});
    db->transact([&] {
        db->query("INSERT INTO notes (id, note) VALUES ($1, $2)", {std::int64_t{4}, "kept"});
    });
    EXPECT_EQ(rows_in(*db), 2);
}

} // namespace
} // namespace tarquel::site::testing
