#pragma once
// Language tags as staff name an article's language ("de", "pt-BR", "zh-Hans"): a primary
// language subtag of letters and further subtags of letters and digits, each of one to eight,
// joined by "-".
#include <optional>
#include <string>
#include <string_view>

namespace tarquel::site {

// The longest tag taken, in characters (a language, script, region and variant fit).
inline constexpr std::size_t longest_language_tag = 35;

// Whether `text` has the shape of a language tag (any case). "*" is not one.
bool is_language_tag(std::string_view text);

// `text` in the usual case of its subtags (language lower, a script "Hans" in title case, a
// region "BR" upper, the rest lower), so that "PT-br" and "pt-BR" are one language; nothing for
// a text that is no language tag or is longer than longest_language_tag.
std::optional<std::string> language_tag(std::string_view text);

// `text` in lower case, as tags are compared.
std::string lower_tag(std::string_view text);

} // namespace tarquel::site
