// A signature's article pages, one per language, and the one that answers a request.
#include "site/logic/language_tag.h"
#include "site/store/signatures.h"

#include <algorithm>
#include <stdexcept>

namespace tarquel::site {

namespace {

// Stamps the signature with who touched its articles last and when, in the same columns
// diagnosis_store::save fills, so an edit of an article counts as an edit of the diagnosis.
// write_article leaves this to its callers.
void mark_written(database& db, std::int64_t signature_id, const std::string& now,
                  const std::string& by) {
    db.query("UPDATE signatures SET diagnosed_at = $2, diagnosed_by = $3 WHERE id = $1",
             {signature_id, now, by});
}

// Doubles as the check that the signature exists: write_article and make_default_language call it
// for the exception alone and drop the result.
std::string default_language_of(database& db, std::int64_t signature_id) {
    const auto rows =
        db.query("SELECT default_language FROM signatures WHERE id = $1", {signature_id});
    if (rows.empty())
        throw std::invalid_argument("no such signature");
    return rows[0].text(0);
}

// Empty both for a signature without articles and for an unknown id, so callers that must tell the
// two apart call default_language_of first.
std::vector<std::string> languages_of(database& db, std::int64_t signature_id) {
    std::vector<std::string> languages;
    for (const sql_row& row :
         db.query("SELECT language FROM articles WHERE signature_id = $1 ORDER BY language",
                  {signature_id}))
        languages.push_back(row.text(0));
    return languages;
}

// The tag as it is kept, or std::invalid_argument.
std::string kept_tag(const std::string& language) {
    // The tag returned, not the text given, is what the callers compare with the stored languages
    // and put in the SQL, so one language is kept under one spelling.
    const auto tag = language_tag(language);
    if (!tag)
        throw std::invalid_argument("the language is a language tag such as en, de or pt-BR");
    return *tag;
}

} // namespace

std::vector<article> signature_store::articles_of(std::int64_t signature_id) {
    std::vector<article> articles;
    for (const sql_row& row : db_->query("SELECT language, page FROM articles WHERE "
                                         "signature_id = $1 ORDER BY language",
                                         {signature_id}))
        articles.push_back({row.text(0), row.text(1)});
    return articles;
}

// Opens no transaction, because transact may not be nested: save_article and diagnosis_store::save
// call it inside theirs. The checks below read the languages and then write, so they hold only
// under the write lock such a transaction takes.
void signature_store::write_article(std::int64_t signature_id, const article& written,
                                    bool adding) {
    const std::string tag = kept_tag(written.language);
    if (written.page.empty())
        throw std::invalid_argument("the article is empty: remove its language instead");
    // Counts bytes, not characters; a page of exactly longest_article bytes is accepted.
    if (written.page.size() > longest_article)
        throw std::invalid_argument("the article is longer than 1 MB");
    // Called for its exception: an unknown id is refused here, before anything is written.
    default_language_of(*db_, signature_id);
    const std::vector<std::string> languages = languages_of(*db_, signature_id);
    const bool known = std::ranges::find(languages, tag) != languages.end();
    if (known && adding)
        throw std::invalid_argument("the article in " + tag + " is written already: edit it there");
    // Only a new language can meet the limit; with the full number written, the existing articles
    // can still be replaced.
    if (!known && languages.size() >= most_article_languages)
        throw std::invalid_argument("the article is written in " +
                                    std::to_string(most_article_languages) + " languages already");
    // The first article makes its language the default. This also covers a signature whose last
    // article was removed: remove_article leaves the old default_language in place, and the next
    // article written replaces it.
    if (languages.empty())
        db_->query("UPDATE signatures SET default_language = $2 WHERE id = $1",
                   {signature_id, tag});
    // Adds the article or replaces the page of an existing one. With `adding` set, only the first
    // can happen, as a known language was refused above.
    db_->query("INSERT INTO articles (signature_id, language, page) VALUES ($1, $2, $3) "
               "ON CONFLICT (signature_id, language) DO UPDATE SET page = excluded.page",
               {signature_id, tag, written.page});
}

void signature_store::save_article(std::int64_t signature_id, const article& written,
                                   const std::string& now, const std::string& by, bool adding) {
    // Article, stamp and history line are committed together. A refusal raised in write_article
    // passes through transact, which rolls back and hands it on to the caller.
    db_->transact([&] {
        write_article(signature_id, written, adding);
        mark_written(*db_, signature_id, now, by);
        record_change(signature_id, "diagnosis",
                      "article in " + kept_tag(written.language) + " written", by, now);
    });
}

void signature_store::remove_article(std::int64_t signature_id, const std::string& language,
                                     const std::string& now, const std::string& by) {
    // Checked before the transaction, so a malformed tag is refused without waiting for the write
    // lock.
    const std::string tag = kept_tag(language);
    db_->transact([&] {
        const std::string default_language = default_language_of(*db_, signature_id);
        const std::vector<std::string> languages = languages_of(*db_, signature_id);
        if (std::ranges::find(languages, tag) == languages.end())
            throw std::invalid_argument("there is no article in " + tag);
        // Keeps the default pointing at a written article for as long as there is one. With "de"
        // and "en" written and "en" the default, removing "en" is refused and removing "de" works;
        // after that "en" is the only one left and may go too.
        if (tag == default_language && languages.size() > 1)
            throw std::invalid_argument("the article in " + tag +
                                        " is the default: make another language the default "
                                        "first");
        db_->query("DELETE FROM articles WHERE signature_id = $1 AND language = $2",
                   {signature_id, tag});
        mark_written(*db_, signature_id, now, by);
        record_change(signature_id, "diagnosis", "article in " + tag + " removed", by, now);
    });
}

void signature_store::make_default_language(std::int64_t signature_id, const std::string& language,
                                            const std::string& now, const std::string& by) {
    const std::string tag = kept_tag(language);
    db_->transact([&] {
        // Only the exception matters: without it an unknown signature would be reported as one
        // lacking an article in this language.
        default_language_of(*db_, signature_id);
        const std::vector<std::string> languages = languages_of(*db_, signature_id);
        // A default must have an article, the same rule remove_article keeps from its side.
        if (std::ranges::find(languages, tag) == languages.end())
            throw std::invalid_argument("there is no article in " + tag);
        db_->query("UPDATE signatures SET default_language = $2 WHERE id = $1",
                   {signature_id, tag});
        mark_written(*db_, signature_id, now, by);
        record_change(signature_id, "diagnosis", tag + " made the default language", by, now);
    });
}

// Opens no transaction of its own, as insert_incident calls it within one. Returns an empty string
// when the signature has no article.
std::string signature_store::article_for(std::int64_t signature_id,
                                         const std::string& default_language,
                                         std::span<const language_range> languages) {
    const std::vector<std::string> written = languages_of(*db_, signature_id);
    if (written.empty())
        return {};
    const std::string chosen = chosen_language(languages, written, default_language);
    const auto rows =
        db_->query("SELECT page FROM articles WHERE signature_id = $1 AND language = $2",
                   {signature_id, chosen});
    // The languages and the page are read by separate statements. Outside a transaction the chosen
    // article could be removed between them, and the answer is then empty, as if none were
    // written.
    return rows.empty() ? std::string() : rows[0].text(0);
}

} // namespace tarquel::site
