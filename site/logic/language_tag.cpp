/*
 * Checks language tags and brings them to one usual spelling. language_tag refuses text that is
 * too long or fails is_language_tag, lowers it all through lower_tag, then raises the letters that
 * convention writes in capitals. Because the check came first, the rewriting can count on
 * non-empty subtags of ASCII letters and digits.
 */
#include "site/logic/language_tag.h"

#include <algorithm>

namespace tarquel::site {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

bool is_language_tag(std::string_view text) {
    bool first = true;
    while (true) {
        const std::size_t dash = text.find('-');
        const std::string_view subtag = text.substr(0, dash);
        if (subtag.empty() || subtag.size() > 8)
            return false;
        // The first subtag takes letters only; later ones take digits too, so "es-419" passes and
        // "419-es" does not.
        if (!std::ranges::all_of(
                subtag, [first](char c) { return is_letter(c) || (!first && is_digit(c)); }))
            return false;
        if (dash == std::string_view::npos)
            return true;
        text.remove_prefix(dash + 1);
        first = false;
    }
}

std::optional<std::string> language_tag(std::string_view text) {
    if (text.size() > longest_language_tag || !is_language_tag(text))
        return std::nullopt;
    std::string tag = lower_tag(text);
    // Subtags after the first: two letters are a region, four letters a script.
    std::size_t start = tag.find('-');
    while (start != std::string::npos) {
        // With no further dash, find gives npos and min turns it into the end of the tag.
        const std::size_t end = std::min(tag.find('-', start + 1), tag.size());
        const std::size_t length = end - start - 1;
        const bool letters = std::all_of(tag.begin() + static_cast<std::ptrdiff_t>(start + 1),
                                         tag.begin() + static_cast<std::ptrdiff_t>(end), is_letter);
        // "ZH-hANT-tw" is "zh-hant-tw" by now and leaves as "zh-Hant-TW"; a subtag of another
        // length or with a digit stays lower case.
        if (letters && length == 2)
            for (std::size_t i = start + 1; i < end; ++i)
                tag[i] = upper(tag[i]);
        else if (letters && length == 4)
            tag[start + 1] = upper(tag[start + 1]);
        start = end < tag.size() ? end : std::string::npos;
    }
    return tag;
}

// Does no check of its own, and changes ASCII letters only.
std::string lower_tag(std::string_view text) {
    std::string tag(text);
    std::ranges::transform(tag, tag.begin(), lower);
    return tag;
}

} // namespace tarquel::site
