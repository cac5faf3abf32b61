#pragma once
// What the store needs of a database engine: parameterised statements and transactions. The
// store's queries are written once against this; each engine (SQLite, PostgreSQL) implements it
// with prepared statements only. Parameters are written $1, $2, ... in the SQL text, as both
// engines read them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarquel::site {

using sql_value = std::variant<std::nullptr_t, std::int64_t, std::string>;

struct sql_row {
    std::vector<sql_value> columns;

    // The column as text ("" for NULL) or as a number (0 for NULL); a column of the other kind
    // raises database_error.
    std::string text(std::size_t column) const;
    std::int64_t integer(std::size_t column) const;
};

// A failure of the engine (a full disk, a broken file, a statement the engine refuses).
class database_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How a store is opened: to work in (made and brought to the last schema version as needed), or
// only to be read (the source of a copy): then nothing is made or written, and it must already
// hold the site's schema at its last version.
enum class store_use { work, read_only };

// The engine could not take its turn in time: another process held the write lock for the
// whole wait, or the server did not answer within its limit. Trying again at once would only
// wait as long again.
class database_unavailable : public database_error {
  public:
    using database_error::database_error;
};

// A version of the schema: the statements that bring the one before it to this one.
struct schema_step {
    int version;
    std::vector<std::string> statements;
};

// How an engine finds incidents by a piece of their searched text (the contact, the texts of the
// report and the signature, kept in an index of the engine's own beside the incidents):
// `select` is a SELECT of the column `number`, the incidents whose text holds what was searched
// for in any case, with its `parameters`.
struct text_search {
    std::string select;
    std::vector<sql_value> parameters;
};

// How an engine's index is given what it searches, where its own trigger does not keep it:
// `index` puts an incident just inserted into the index ($1 its number, $2 the engine's
// search_document of its searched text: its signature, e-mail address, full name, login,
// description, notes, variables and report, each on a line of its own), `index_all` every
// incident (after a copy). Both are empty for an engine whose trigger keeps the index.
struct text_index {
    std::string_view index;
    std::string_view index_all;
};

class database {
  public:
    virtual ~database() = default;

    // Runs `sql` with `parameters` and returns its rows. Raises database_error. A statement that
    // only reads begins with SELECT (the engine may run such a one again, or beside a writer).
    virtual std::vector<sql_row> query(std::string_view sql,
                                       const std::vector<sql_value>& parameters = {}) = 0;

    // Runs `work` in one transaction that takes the write lock at once, committed when `work`
    // returns and rolled back when it raises (the exception goes on). Calls from several threads
    // are run one after the other; `work` may call query, not transact. An engine may run `work`
    // again when its connection was lost before the commit, so `work` sets its results anew each
    // time it runs. The wait for the write lock ends one busy wait of the engine after
    // `waiting_since` (when the caller began to wait, before a queue of its own), and then
    // database_unavailable is raised.
    virtual void transact(const std::function<void()>& work,
                          std::chrono::steady_clock::time_point waiting_since) = 0;
    void transact(const std::function<void()>& work) {
        transact(work, std::chrono::steady_clock::now());
    }

    // The schema in the engine's words (schema_steps), step by step; the store brings the
    // database to the last version on start.
    virtual const std::vector<schema_step>& schema() const = 0;

    // The search for `text`; the engine may read its index to choose the statement.
    virtual text_search incident_search(const std::string& text) = 0;
    // How the store keeps the engine's search index, where the engine does not itself.
    virtual text_index incident_index() const = 0;
    // What text_index::index takes of an incident's searched text. The store has it made by the
    // posting thread before the report waits for its commit, so that what can be done beside
    // other posts is not done by the one writer. Threads may call it at once.
    virtual std::string search_document(std::string_view text) const { return std::string(text); }
    // One bounded step of tidying that index, in a transaction of its own, where the engine
    // leaves such work to its user; whether there may be more to do.
    virtual bool tidy_search_index() { return false; }

    // Called first in the transaction that migrates the schema: holds off other processes that
    // migrate the same database at once, until the commit. An engine whose transactions already
    // exclude each other has nothing to add.
    virtual void lock_schema() {}
    // Called first in a transaction that changes who administers the site: holds off others
    // that do, until the commit, so that two of them cannot each leave the other the last
    // administrator and disable it.
    virtual void lock_accounts() {}

    // The highest incident number ever given (deleted incidents' numbers included).
    virtual std::int64_t incident_numbers_given() = 0;

    // After rows were copied in with their numbers: numbers made later follow them, and no
    // incident number comes before `incidents_given`.
    virtual void continue_numbers(std::int64_t incidents_given) = 0;

    // Whether several instances of the site can share the database; then what they must agree
    // on (rate limits) is counted in it rather than in each instance.
    virtual bool shared() const { return false; }
    // Whether the engine commits one transaction at a time (SQLite's one writer): then the store
    // collects the reports of several workers into one commit. An engine whose connections commit
    // side by side takes each report in a transaction of its own.
    virtual bool commits_one_at_a_time() const { return true; }
};

} // namespace tarquel::site
