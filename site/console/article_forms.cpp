/*
 * Builds the article part of a signature's page as one HTML string: a note, a section for each
 * written language with its forms to save, make default and remove, and last a form to add a
 * language. It stores nothing itself. The forms post to the /signature/article paths with the CSRF
 * token, and their hidden id and language fields tell the handler which article is meant.
 */
#include "site/console/article_forms.h"

#include "site/console/html.h"

namespace tarquel::site {

namespace {

// The value is escaped but the name is not, so the name must be a literal that fits an attribute.
std::string hidden(const char* name, const std::string& value) {
    return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" +
           html_escape(value) + "\">";
}

} // namespace

std::string article_forms(std::int64_t id, const std::string& csrf, const diagnosis& answer,
                          const std::vector<article>& written) {
    const std::string signature = hidden("id", std::to_string(id));
    std::string out =
        "<h3>Article pages</h3><p class=\"note\">Each user is answered in the language of their "
        "error dialog where an article is written in it (a language with a region, such as "
        "pt-BR, falls back to pt), otherwise in the default language.</p>";
    if (written.empty())
        out += "<p class=\"note\">No article is written yet.</p>";
    for (const article& a : written) {
        // Escaped once here for both attributes and text. The hidden field gets the raw language,
        // as hidden() escapes it itself.
        const std::string tag = html_escape(a.language);
        const bool is_default = a.language == answer.default_language;
        const std::string language = signature + hidden("language", a.language);
        out += "<section class=\"article\" id=\"article-" + tag + "\" lang=\"" + tag + "\"><h4>" +
               tag + (is_default ? " <span class=\"tag\">default</span>" : std::string()) +
               "</h4>" +
               html::form("/signature/article", csrf,
                          language + "<label>Article page in " + tag +
                              " (HTML, shown to the user)<textarea name=\"article\">" +
                              html_escape(a.page) + "</textarea></label>",
                          "Save the article in " + tag) +
               "<div class=\"actions\">";
        if (!is_default)
            out += html::form("/signature/article/default", csrf, language,
                              "Make " + tag + " the default");
        // The default can be removed only as the last article left: with en (the default) and de
        // written, en has no remove button until de is removed or made the default.
        if (!is_default || written.size() == 1)
            out += html::form("/signature/article/remove", csrf, language,
                              "Remove the article in " + tag);
        out += "</div></section>";
    }
    // With no article yet, the default language is the one suggested.
    out += "<h4>Add a language</h4>" +
           html::form("/signature/article", csrf,
                      signature + hidden("add", "1") +
                          "<label>Language (a tag such as en, de or pt-BR) <input type=\"text\" "
                          "name=\"language\" value=\"" +
                          (written.empty() ? html_escape(answer.default_language) : "") +
                          "\"></label><label>Article page (HTML, shown to the user)<textarea "
                          "name=\"article\"></textarea></label>",
                      "Add the article");
    return out;
}

} // namespace tarquel::site
