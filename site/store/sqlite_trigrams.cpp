#include "site/store/sqlite_trigrams.h"

#include "site/store/database.h"

#include <algorithm>

namespace tarquel::site {

namespace {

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

void search_holds(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto* trigrams = static_cast<const sqlite_trigrams*>(sqlite3_user_data(context));
    const auto text_of = [](sqlite3_value* value) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return std::string_view(text ? text : "", text ? sqlite3_value_bytes(value) : 0);
    };
    try {
        sqlite3_result_int(context, trigrams->holds(text_of(arguments[0]), text_of(arguments[1])));
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1); // the statement fails with it
    }
}

} // namespace

sqlite_trigrams::sqlite_trigrams() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
        sqlite3_close(db_);
        throw database_error("cannot open a database in memory");
    }
    fts5_api* api = fts5_of(db_);
    void* context = nullptr;
    if (!api || api->xFindTokenizer(api, "trigram", &context, &methods_) != SQLITE_OK ||
        methods_.xCreate(context, nullptr, 0, &tokenizer_) != SQLITE_OK) {
        sqlite3_close(db_);
        throw database_error("this SQLite has no full-text trigram tokenizer");
    }
}

sqlite_trigrams::~sqlite_trigrams() {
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

bool sqlite_trigrams::holds(std::string_view body, std::string_view text) const {
    const std::vector<std::string> wanted = pieces(text);
    const std::vector<std::string> there = pieces(body);
    return !wanted.empty() &&
           std::search(there.begin(), there.end(), wanted.begin(), wanted.end()) != there.end();
}

void sqlite_trigrams::serve(sqlite3* db) const {
    if (sqlite3_create_function_v2(db, "search_holds", 2,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   const_cast<sqlite_trigrams*>(this), search_holds, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        throw database_error(std::string("cannot add search_holds: ") + sqlite3_errmsg(db));
}

} // namespace tarquel::site
