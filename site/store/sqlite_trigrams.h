#pragma once
// The pieces of three characters that SQLite's full-text index (the trigram tokenizer) takes a
// text apart into, read with that tokenizer itself, so that a text checked here holds a search
// exactly when the index's phrase query finds it: the same case folding, the same pieces.
//
// The index itself takes a document in the form document() makes: each of its distinct pieces
// once. Taking a text apart is then the posting thread's work, done before it waits for the one
// writer, and the writer hands the index a few hundred pieces where the text has thousands.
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

    // The distinct pieces of `text`, each once (in the order first met), as the tokenizer
    // site_pieces reads a document: each piece's length in bytes (one byte), then its bytes.
    std::string document(std::string_view text) const;

    // Gives the connection `db` the SQL functions search_holds(body, text), holds() of this
    // tokenizer, and search_document(text), document(); and the full-text tokenizer site_pieces,
    // which reads a document as document() wrote it and a query as the trigram tokenizer does
    // (this object must outlive the connection).
    void serve(sqlite3* db) const;

  private:
    // site_pieces's xTokenize; the tokenizer object is this.
    static int tokenize_pieces(Fts5Tokenizer* self, void* context, int flags, const char* text,
                               int bytes, int (*token)(void*, int, const char*, int, int, int));

    sqlite3* db_ = nullptr;
    fts5_tokenizer methods_{};
    Fts5Tokenizer* tokenizer_ = nullptr;
};

} // namespace tarquel::site
