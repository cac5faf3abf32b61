#pragma once
// The pieces of three characters that SQLite's full-text index (the trigram tokenizer) takes a
// text apart into, read with that tokenizer itself, so that a text checked here holds a search
// exactly when the index's phrase query finds it: the same case folding, the same pieces.
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarquel::site {

class sqlite_trigrams {
  public:
    // The tokenizer, of a connection of its own (to a database in memory); raises
    // database_error when the library has no FTS5 trigram tokenizer. The tokenizer keeps no
    // state between texts: threads may use it at once.
    sqlite_trigrams();
    ~sqlite_trigrams();
    sqlite_trigrams(const sqlite_trigrams&) = delete;
    sqlite_trigrams& operator=(const sqlite_trigrams&) = delete;

    // The pieces of `text` as the index keeps them (case folded), in their order.
    std::vector<std::string> pieces(std::string_view text) const;

    // A text's pieces, with where a partial match of them goes on after a piece that differs
    // (Knuth-Morris-Pratt), so that a body is read once, and only up to the first match.
    struct phrase {
        std::vector<std::string> pieces;
        std::vector<std::size_t> fallback; // of each matched length, the next shorter match
    };
    phrase phrase_of(std::string_view text) const;
    // Whether `body` holds `text` as the index's phrase query reads it: the pieces of `text`
    // one after the other among those of `body`.
    bool holds(std::string_view body, const phrase& text) const;

    // Gives the connection `db` the SQL function search_holds(body, text), holds() of this
    // tokenizer (which must outlive the connection).
    void serve(sqlite3* db) const;

  private:
    sqlite3* db_ = nullptr;
    fts5_tokenizer methods_{};
    Fts5Tokenizer* tokenizer_ = nullptr;
};

} // namespace tarquel::site
