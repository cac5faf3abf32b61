#pragma once
// The languages a request asks for (its Accept-Language header: "de-CH, de;q=0.9, *;q=0.5"),
// and which of a signature's articles answers it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarquel::site {

// One language range of the header: a tag in lower case, or "*" for any language, and its
// quality in thousandths (0: not wanted, 1000: the most wanted).
struct language_range {
    std::string range;
    int quality = 1000;

    bool operator==(const language_range&) const = default;
};

// The most of the header read, in bytes: the ranges that end within it are taken.
inline constexpr std::size_t longest_accept_language = 4096;
// The most ranges taken (the first ones of the header).
inline constexpr std::size_t most_language_ranges = 32;

// The header's ranges, the most wanted first (in the header's order among equal qualities), at
// most most_language_ranges of them. A part that is no language range with at most a quality
// ("q=" and up to three decimals, at most 1) is left out, as is an empty one; the header's
// several lines are given joined by ",". Never fails: a header of nothing readable gives none.
std::vector<language_range> read_accept_language(std::string_view header);

// Which of `written` (tags of the articles staff wrote, in any case) answers `wanted`: for each
// range, the most wanted first, a tag written in it exactly or narrower ("pt" takes "pt-BR"),
// else the same for the wider language it lies in ("pt-BR" falls back to "pt", "fr-FR" to "fr"
// and so to "fr-CA"); "*" takes `default_language`, else the first written. A tag that the most
// specific range matching it gives quality 0 is never taken. Without any, `default_language`.
std::string chosen_language(std::span<const language_range> wanted,
                            std::span<const std::string> written,
                            const std::string& default_language);

} // namespace tarquel::site
