/*
 * Cuts text into three-character pieces with SQLite's own trigram tokenizer, borrowed from a
 * private in-memory database, and offers the result to other connections. document() packs the
 * distinct pieces of a text into one string, and the tokenizer registered by serve() unpacks such
 * a string when FTS5 indexes it. Packing drops repeats, and with them which pieces stood side by
 * side, so holds() goes back to the body itself and looks for the phrase's pieces in an unbroken
 * run. What serve() registers carries a bare pointer to the sqlite_trigrams, which must therefore
 * outlive the connection.
 */
#include "site/store/sqlite_trigrams.h"

#include "site/store/database.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tarquel::site {

namespace {

// FTS5 hands out its API by writing through the pointer bound to the parameter, when the statement
// is stepped. Without FTS5 the prepare fails and the result stays null, so callers must test it.
fts5_api* fts5_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

int keep_piece(void* pieces, int, const char* token, int bytes, int, int) {
    static_cast<std::vector<std::string>*>(pieces)->emplace_back(token, bytes);
    return SQLITE_OK;
}

// The pieces of one text seen so far, each packed into two words (its length, then its bytes:
// a piece is three characters, at most 12 bytes), in a table of open addressing.
class piece_set {
  public:
    // A key has 16 bytes, and the first holds the length.
    static constexpr std::size_t longest = 15;

    // Whether `piece` (of at most `longest` bytes) was not in the set before.
    bool insert(std::string_view piece) {
        // Zeroed first, so that the bytes behind a short piece are the same in every key and equal
        // pieces compare equal.
        key packed{};
        auto* bytes = reinterpret_cast<unsigned char*>(packed.data());
        bytes[0] = static_cast<unsigned char>(piece.size());
        std::memcpy(bytes + 1, piece.data(), piece.size());
        // At most half of the slots are ever taken, so the probing below always meets a free one
        // and ends. The first insert finds no slots at all and makes 1024; the 513th distinct
        // piece (2 * 513 > 1024) doubles them.
        if (2 * (count_ + 1) > slots_.size())
            grow();
        for (std::size_t at = slot_of(packed);; at = (at + 1) & (slots_.size() - 1)) {
            if (same(slots_[at], packed))
                return false;
            if (same(slots_[at], key{})) {
                slots_[at] = packed;
                ++count_;
                return true;
            }
        }
    }

  private:
    using key = std::array<std::uint64_t, 2>; // never all zero: the length is at least 1

    // Two words compared as such (std::array's == is a call of memcmp).
    static bool same(const key& a, const key& b) { return a[0] == b[0] && a[1] == b[1]; }

    // The mask stands in for a modulo only while the number of slots is a power of two, which
    // grow() keeps. The upper half of the product is used because multiplication carries the
    // differences between keys upwards.
    std::size_t slot_of(const key& k) const {
        const std::uint64_t mixed = (k[0] ^ (k[1] * 0x9E3779B97F4A7C15u)) * 0xC2B2AE3D27D4EB4Fu;
        return static_cast<std::size_t>(mixed >> 32) & (slots_.size() - 1);
    }
    void grow() {
        std::vector<key> kept(std::max<std::size_t>(1024, 2 * slots_.size()));
        // The new table is allocated before the swap, so a failed allocation leaves the set as it
        // was.
        kept.swap(slots_);
        for (const key& k : kept)
            if (!same(k, key{})) {
                // A key's slot depends on the table's size, so each is placed anew. The old keys
                // are distinct, so looking for a free slot is enough.
                std::size_t at = slot_of(k);
                while (!same(slots_[at], key{}))
                    at = (at + 1) & (slots_.size() - 1);
                slots_[at] = k;
            }
    }

    std::vector<key> slots_;
    std::size_t count_ = 0;
};

struct document_being_made {
    piece_set seen;
    std::string written;
};

int keep_new_piece(void* document, int, const char* token, int bytes, int, int) {
    auto& d = *static_cast<document_being_made*>(document);
    const std::string_view piece(token, static_cast<std::size_t>(bytes));
    // An empty piece would pack to the all-zero key that marks a free slot, and a longer one would
    // overrun the key.
    if (piece.empty() || piece.size() > piece_set::longest)
        return SQLITE_ERROR;
    try { // nothing may be thrown through the tokenizer
        if (d.seen.insert(piece)) {
            // The length byte is what tokenize_pieces() steps by. "abcabc" has the pieces abc,
            // bca, cab, abc and is written as 3 abc 3 bca 3 cab, 12 bytes.
            d.written += static_cast<char>(piece.size());
            d.written += piece;
        }
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
    return SQLITE_OK;
}

// Matches a body's pieces, as the tokenizer gives them, against a phrase's; stops the tokenizer
// (with SQLITE_DONE) at the first whole match.
struct phrase_match {
    const sqlite_trigrams::phrase& text;
    std::size_t matched = 0;
};

int match_piece(void* match, int, const char* token, int bytes, int, int) {
    auto& m = *static_cast<phrase_match*>(match);
    const std::string_view piece(token, static_cast<std::size_t>(bytes));
    // On a mismatch the longest start of the phrase that still fits the pieces just read is kept,
    // so the body is read only once. For "ababac" (aba, bab, aba, bac) in "abababac", the fourth
    // piece bab fails against bac with three matched; the fallback of 1 lets it count as the
    // second piece, and the match goes on from two.
    while (m.matched > 0 && m.text.pieces[m.matched] != piece)
        m.matched = m.text.fallback[m.matched - 1];
    if (m.text.pieces[m.matched] == piece)
        ++m.matched;
    return m.matched == m.text.pieces.size() ? SQLITE_DONE : SQLITE_OK;
}

void search_holds(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto* trigrams = static_cast<const sqlite_trigrams*>(sqlite3_user_data(context));
    const auto text_of = [](sqlite3_value* value) {
        // The text is asked for before its size, since fetching it may convert the value and
        // change the byte count. NULL is treated as an empty text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return std::string_view(text ? text : "", text ? sqlite3_value_bytes(value) : 0);
    };
    try {
        // The text searched is the same for every row of a statement: its phrase is made once
        // and kept by SQLite beside the statement's argument.
        const auto* kept =
            static_cast<const sqlite_trigrams::phrase*>(sqlite3_get_auxdata(context, 1));
        std::unique_ptr<sqlite_trigrams::phrase> made;
        if (!kept) {
            made = std::make_unique<sqlite_trigrams::phrase>(
                trigrams->phrase_of(text_of(arguments[1])));
            kept = made.get();
        }
        sqlite3_result_int(context, trigrams->holds(text_of(arguments[0]), *kept));
        // Handed over only after the phrase was used: SQLite may run the destructor as early as
        // within this call, so `kept` must not be read afterwards.
        if (made)
            sqlite3_set_auxdata(context, 1, made.release(), [](void* phrase) {
                delete static_cast<sqlite_trigrams::phrase*>(phrase);
            });
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1); // the statement fails with it
    }
}

void search_document(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto* trigrams = static_cast<const sqlite_trigrams*>(sqlite3_user_data(context));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    try {
        const std::string made = trigrams->document(
            std::string_view(text ? text : "", text ? sqlite3_value_bytes(arguments[0]) : 0));
        // SQLite has to copy the bytes, as `made` is gone on return.
        sqlite3_result_text64(context, made.data(), made.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

} // namespace

sqlite_trigrams::sqlite_trigrams() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
        // A failed open can still leave a handle to close. The destructor does not run when the
        // constructor throws, so both failure paths close it themselves.
        sqlite3_close(db_);
        throw database_error("cannot open a database in memory");
    }
    fts5_api* api = fts5_of(db_);
    void* context = nullptr;
    // Created without arguments, the tokenizer folds case, so pieces and matches ignore it.
    if (!api || api->xFindTokenizer(api, "trigram", &context, &methods_) != SQLITE_OK ||
        methods_.xCreate(context, nullptr, 0, &tokenizer_) != SQLITE_OK) {
        sqlite3_close(db_);
        throw database_error("this SQLite has no full-text trigram tokenizer");
    }
}

sqlite_trigrams::~sqlite_trigrams() {
    // The tokenizer goes before the database whose FTS5 supplied its methods.
    methods_.xDelete(tokenizer_);
    sqlite3_close(db_);
}

std::vector<std::string> sqlite_trigrams::pieces(std::string_view text) const {
    std::vector<std::string> found;
    if (methods_.xTokenize(tokenizer_, &found, FTS5_TOKENIZE_DOCUMENT, text.data(),
                           static_cast<int>(text.size()), keep_piece) != SQLITE_OK)
        throw database_error("the trigram tokenizer failed");
    return found;
}

std::string sqlite_trigrams::document(std::string_view text) const {
    document_being_made made;
    if (methods_.xTokenize(tokenizer_, &made, FTS5_TOKENIZE_DOCUMENT, text.data(),
                           static_cast<int>(text.size()), keep_new_piece) != SQLITE_OK)
        throw database_error("the trigram tokenizer failed");
    // A member of a local is not moved on return by itself; without the move the whole document
    // would be copied.
    return std::move(made.written);
}

int sqlite_trigrams::tokenize_pieces(Fts5Tokenizer* self, void* context, int flags,
                                     const char* text, int bytes,
                                     int (*token)(void*, int, const char*, int, int, int)) {
    const auto& trigrams = *reinterpret_cast<const sqlite_trigrams*>(self);
    // A query (and a query's prefix or an auxiliary function's text) is a text as the user
    // wrote it.
    if (!(flags & FTS5_TOKENIZE_DOCUMENT))
        return trigrams.methods_.xTokenize(trigrams.tokenizer_, context, flags, text, bytes, token);
    // Walks the packed pieces by their length bytes. A length must be positive and fit in what is
    // left: 3 followed by only two bytes is refused, so nothing is read past the end.
    for (int at = 0; at < bytes;) {
        const int length = static_cast<unsigned char>(text[at]);
        if (length == 0 || length > bytes - at - 1)
            return SQLITE_ERROR; // not a document of document()
        // The flags of 0 give each piece a position of its own, so positions in the index count
        // distinct pieces and not places in the original text.
        if (const int status = token(context, 0, text + at + 1, length, at + 1, at + 1 + length);
            status != SQLITE_OK)
            return status;
        at += 1 + length;
    }
    return SQLITE_OK;
}

sqlite_trigrams::phrase sqlite_trigrams::phrase_of(std::string_view text) const {
    phrase made{pieces(text), {}};
    made.fallback.assign(made.pieces.size(), 0);
    // fallback[i] is how many pieces at the phrase's start are also the last ones up to i, short
    // of all of them. For aba, bab, aba, bac it is 0, 0, 1, 0. The first entry stays 0, and a
    // phrase without pieces skips the loop.
    for (std::size_t i = 1, k = 0; i < made.pieces.size(); ++i) {
        while (k > 0 && made.pieces[i] != made.pieces[k])
            k = made.fallback[k - 1];
        if (made.pieces[i] == made.pieces[k])
            ++k;
        made.fallback[i] = k;
    }
    return made;
}

bool sqlite_trigrams::holds(std::string_view body, const phrase& text) const {
    // A text under three characters has no pieces and is never found; match_piece() also relies on
    // there being a first piece to compare with.
    if (text.pieces.empty())
        return false;
    phrase_match match{text};
    const int status = methods_.xTokenize(tokenizer_, &match, FTS5_TOKENIZE_DOCUMENT, body.data(),
                                          static_cast<int>(body.size()), match_piece);
    // SQLITE_DONE comes from match_piece() and means found; SQLITE_OK means that the body ended
    // first.
    if (status != SQLITE_OK && status != SQLITE_DONE)
        throw database_error("the trigram tokenizer failed");
    return status == SQLITE_DONE;
}

void sqlite_trigrams::serve(sqlite3* db) const {
    if (sqlite3_create_function_v2(db, "search_holds", 2,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   const_cast<sqlite_trigrams*>(this), search_holds, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        throw database_error(std::string("cannot add search_holds: ") + sqlite3_errmsg(db));
    if (sqlite3_create_function_v2(db, "search_document", 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   const_cast<sqlite_trigrams*>(this), search_document, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        throw database_error(std::string("cannot add search_document: ") + sqlite3_errmsg(db));
    // The tokenizer instance FTS5 gets is the sqlite_trigrams itself, which tokenize_pieces()
    // casts back. It is shared and not owned here, so deleting an instance does nothing.
    fts5_tokenizer pieces{[](void* trigrams, const char**, int, Fts5Tokenizer** made) {
                              *made = static_cast<Fts5Tokenizer*>(trigrams);
                              return SQLITE_OK;
                          },
                          [](Fts5Tokenizer*) {}, tokenize_pieces};
    fts5_api* api = fts5_of(db);
    if (!api || api->xCreateTokenizer(api, "site_pieces", const_cast<sqlite_trigrams*>(this),
                                      &pieces, nullptr) != SQLITE_OK)
        throw database_error(std::string("cannot add the tokenizer site_pieces: ") +
                             sqlite3_errmsg(db));
}

} // namespace tarquel::site
