#pragma once
// Signatures with staff's diagnosis and article pages, their families, and staff's work on them
// (assignee, bug link, comments, history). Every method is one transaction or one read, but for
// those named as steps of another's transaction. Times are UTC texts (2024-05-01T12:00:00Z).
#include "site/logic/accept_language.h"
#include "site/logic/incident_report.h"
#include "site/store/keyset.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarquel::site {

// What staff have written about a signature. Status: "new", "investigating", "resolved", "fixed".
// Its article pages, one per language, are kept beside it (signature_store::articles_of).
struct diagnosis {
    std::string status = "new";
    std::string fix_url;
    std::string action;
    std::string diagnosed_at;
    std::string diagnosed_by;
    // The language whose article answers a request in a language staff wrote none in.
    std::string default_language = "en";

    bool operator==(const diagnosis&) const = default;
};

// A signature's article page (HTML, shown to the user) in one language, a tag in its usual
// case ("de", "pt-BR").
struct article {
    std::string language;
    std::string page;

    bool operator==(const article&) const = default;
};

// The longest article page staff may write, in bytes.
inline constexpr std::size_t longest_article = 1024 * 1024;
// The most languages a signature's article is written in.
inline constexpr std::size_t most_article_languages = 64;

struct signature_summary {
    std::int64_t id = 0;
    std::string signature;
    error_signature parts;
    std::string first_seen;
    std::string last_seen;
    std::int64_t incidents = 0; // every incident ever recorded
    std::int64_t recent = 0;    // in the chosen window
    std::int64_t before = 0;    // in the window of the same length before it
    std::int64_t notifications = 0;
    diagnosis answer;
    // Of its family: the highest version marked fixed, and the higher one an incident came from
    // since ("" when none).
    std::string fixed_in;
    std::string regressed_in;
    // Staff's work on it: the account it is assigned to ("" when none) and the bug filed for it
    // (an http:// or https:// address, "" when none).
    std::string assignee;
    std::string bug_url;
};

// An internal comment of staff on a signature: shown only in the console, never mailed to end
// users nor part of the exchange's reply.
struct signature_comment {
    std::int64_t id = 0;
    std::string author;
    std::string written_at;
    std::string body;
};
// The longest comment, in bytes.
inline constexpr std::size_t longest_comment = 64 * 1024;

// One change of a signature, in its history: `change` is "status", "diagnosis", "assignment",
// "bug link", "comment" or "deletion"; `detail` says what it became.
struct signature_change {
    std::int64_t id = 0;
    std::string changed_at;
    std::string changed_by;
    std::string change;
    std::string detail;
};

// A family: the signatures of one error (project, module, routine, line and error number) over
// the project's versions, their counts added up. `parts.version` is empty; `id` is its first
// signature's; `versions` its signatures' ids and versions, lowest version first.
struct family_summary {
    std::int64_t id = 0;
    error_signature parts;
    std::string first_seen;
    std::string last_seen;
    std::int64_t incidents = 0;
    std::int64_t recent = 0;
    std::int64_t before = 0;
    std::vector<std::pair<std::int64_t, std::string>> versions;
    std::string fixed_in;
    std::string regressed_in;
    std::string regressed_at;
};

// Signatures, their families, articles and staff's work on them.
class signature_store {
  public:
    // Over the store's engine, which outlives this.
    explicit signature_store(database& db) : db_(&db) {}

    // The signatures of a signature's family, its own among them, lowest version first.
    std::vector<signature_summary> family_of(std::int64_t signature_id);
    std::optional<signature_summary> signature(std::int64_t id);
    // The signature whose `Id` is exactly `signature`.
    std::optional<signature_summary> signature_named(const std::string& signature);

    // A signature's articles, by language tag.
    std::vector<article> articles_of(std::int64_t signature_id);
    // Writes `written` as the signature's article in its language, new or written before (the
    // first language written becomes the default), and remembers who wrote it when. Raises
    // std::invalid_argument with a one-line reason, saving nothing, for a language that is no
    // language tag (language_tag.h), an empty page or one longer than longest_article, a
    // language beyond most_article_languages, or no such signature; with `adding`, also for a
    // language written before (a new language's page never replaces another's).
    void save_article(std::int64_t signature_id, const article& written, const std::string& now,
                      const std::string& by, bool adding = false);
    // Removes the signature's article in `language`. std::invalid_argument for a language it
    // has none in, or for its default language while it has others (make another the default
    // first).
    void remove_article(std::int64_t signature_id, const std::string& language,
                        const std::string& now, const std::string& by);
    // Makes `language` the default. std::invalid_argument for a language it has no article in.
    void make_default_language(std::int64_t signature_id, const std::string& language,
                               const std::string& now, const std::string& by);

    // Staff's work on a signature, each change in its history by `by` at `now`. The assignee is
    // an account's name ("" assigns it to no one); std::invalid_argument, changing nothing, for
    // no such account, a bug link that is not a plain http:// or https:// address (or ""), and
    // an empty comment or one longer than longest_comment.
    void assign_signature(std::int64_t signature_id, const std::string& assignee,
                          const std::string& by, const std::string& now);
    void set_bug_url(std::int64_t signature_id, const std::string& url, const std::string& by,
                     const std::string& now);
    void add_comment(std::int64_t signature_id, const std::string& body, const std::string& by,
                     const std::string& now);
    // A signature's comments and its history, newest first, a page at a time (keyed by id).
    list_page<signature_comment> comment_page(std::int64_t signature_id, const page_key& at,
                                              std::int64_t size);
    std::int64_t comment_count(std::int64_t signature_id);
    list_page<signature_change> history_page(std::int64_t signature_id, const page_key& at,
                                             std::int64_t size);
    std::int64_t history_count(std::int64_t signature_id);

    // Steps of a transaction of the caller's. mark_family_fixed: a status "fixed" of a
    // signature of `parts` marks its family fixed in its version (when higher than one marked
    // before; a regression of that version or a lower one is over then).
    void mark_family_fixed(const error_signature& parts);
    // save_article's write, and the article chosen for `languages`.
    void write_article(std::int64_t signature_id, const article& written, bool adding = false);
    std::string article_for(std::int64_t signature_id, const std::string& default_language,
                            std::span<const language_range> languages);
    void record_change(std::int64_t signature_id, const std::string& change,
                       const std::string& detail, const std::string& by, const std::string& now);

  private:
    database* db_;
};

} // namespace tarquel::site
