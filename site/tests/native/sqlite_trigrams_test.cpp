// The search index's form of a document (each distinct piece once) and the tokenizer that reads
// it, on a real SQLite database in memory.
#include "site/store/sqlite_trigrams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarquel::site::testing {
namespace {

// The pieces of a document of sqlite_trigrams::document, in their order.
std::vector<std::string> read_document(const std::string& document) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < document.size();) {
        const std::size_t length = static_cast<unsigned char>(document[at]);
        EXPECT_GT(length, 0u);
        EXPECT_LE(at + 1 + length, document.size());
        pieces.push_back(document.substr(at + 1, length));
        at += 1 + length;
    }
    return pieces;
}

TEST(SqliteTrigrams, ADocumentHoldsEachPieceOfItsTextOnce) {
    const sqlite_trigrams trigrams;
    std::string long_text;
    for (int i = 0; i < 30000; ++i)
        long_text += "Abc";
    const struct {
        const char* what;
        std::string text;
        std::size_t distinct;
    } cases[] = {
        {"nothing", "", 0},
        {"fewer than three characters", "ab", 0},
        {"pieces again and again", "abcabcabc", 3}, // abc, bca, cab
        {"in another case", "ABC abc", 4},          // abc, bc_, c_a, _ab, and abc again
        {"letters beyond ASCII", "Ärger ärger", 6}, // ärg, rge, ger, er_, r_ä, _är, and again
        {"a long text of few pieces", long_text, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> read = read_document(trigrams.document(c.text));
        const std::vector<std::string> all = trigrams.pieces(c.text);
        const std::set<std::string> distinct(all.begin(), all.end());
        EXPECT_EQ(c.distinct, read.size());
        EXPECT_EQ(distinct, std::set<std::string>(read.begin(), read.end()));
        EXPECT_EQ(read.size(), std::set<std::string>(read.begin(), read.end()).size());
    }
    // In the order first met: where a piece of the text is first, there it is in the document.
    EXPECT_EQ((std::vector<std::string>{"abc", "bca", "cab"}),
              read_document(trigrams.document("abcabca")));
}

struct closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

class IndexOfPieces : public ::testing::Test {
  protected:
    void SetUp() override {
        sqlite3* opened = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &opened));
        db_.reset(opened);
        trigrams_.serve(db_.get());
        ASSERT_EQ("", run("CREATE VIRTUAL TABLE searched USING fts5(body, content='', "
                          "tokenize='site_pieces', detail=none)"));
    }
    // The error of `sql`, or "" when it ran.
    std::string run(const std::string& sql) {
        char* error = nullptr;
        sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error);
        const std::string said = error ? error : "";
        sqlite3_free(error);
        return said;
    }
    // The rows `text` (a full-text query) finds.
    std::vector<std::int64_t> found(const std::string& text) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_.get(),
                                                "SELECT rowid FROM searched WHERE searched "
                                                "MATCH ?1 ORDER BY rowid",
                                                -1, &statement, nullptr));
        sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::int64_t> rows;
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return rows;
    }

    const sqlite_trigrams trigrams_;
    std::unique_ptr<sqlite3, closer> db_;
};

TEST_F(IndexOfPieces, FindsEachPieceOfADocumentAndForgetsItWhenDeleted) {
    ASSERT_EQ("", run("INSERT INTO searched (rowid, body) VALUES "
                      "(1, search_document('Printer jammed')), "
                      "(2, search_document('the PRINTER is fine')), "
                      "(3, search_document('Ärger'))"));
    // A query is a text as typed: the trigram tokenizer's pieces, folded as the documents'.
    EXPECT_EQ((std::vector<std::int64_t>{1, 2}), found("\"pri\""));
    EXPECT_EQ((std::vector<std::int64_t>{1, 2}), found("\"NTE\""));
    EXPECT_EQ((std::vector<std::int64_t>{1}), found("\"pri\" AND \"jam\""));
    EXPECT_EQ((std::vector<std::int64_t>{3}), found("\"ÄRG\""));
    EXPECT_EQ((std::vector<std::int64_t>{}), found("\"zzz\""));
    // Taken out by the same document, as the delete trigger gives it.
    ASSERT_EQ("", run("INSERT INTO searched (searched, rowid, body) VALUES "
                      "('delete', 1, search_document('Printer jammed'))"));
    EXPECT_EQ((std::vector<std::int64_t>{2}), found("\"pri\""));
    EXPECT_EQ((std::vector<std::int64_t>{}), found("\"jam\""));
    // The index has no positions: a phrase of several pieces is refused, not answered wrong.
    EXPECT_NE("", run("SELECT rowid FROM searched WHERE searched MATCH '\"printer\"'"));
}

TEST_F(IndexOfPieces, RefusesWhatIsNotADocument) {
    for (const char* body : {"'plain text'", "char(5) || 'ab'", "char(0) || 'abc'"}) {
        SCOPED_TRACE(body);
        EXPECT_NE("",
                  run(std::string("INSERT INTO searched (rowid, body) VALUES (1, ") + body + ")"));
    }
}

} // namespace
} // namespace tarquel::site::testing
