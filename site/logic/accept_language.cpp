#include "site/logic/accept_language.h"

#include "site/logic/language_tag.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace tarquel::site {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// "0", "0.5", "0.125", "1", "1.000": thousandths; nothing for any other text.
std::optional<int> quality_of(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1'))
        return std::nullopt;
    int whole = text[0] - '0';
    if (text.size() == 1)
        return whole * 1000;
    if (text[1] != '.' || text.size() > 5)
        return std::nullopt;
    int thousandths = 0, scale = 100;
    for (const char c : text.substr(2)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        thousandths += (c - '0') * scale;
        scale /= 10;
    }
    if (whole == 1 && thousandths != 0)
        return std::nullopt;
    return whole * 1000 + thousandths;
}

// One element of the list: a range and at most one weight.
std::optional<language_range> range_of(std::string_view part) {
    const std::size_t semicolon = part.find(';');
    const std::string_view range = trimmed(part.substr(0, semicolon));
    if (range != "*" && (range.size() > longest_language_tag || !is_language_tag(range)))
        return std::nullopt;
    language_range read{lower_tag(range), 1000};
    if (semicolon == std::string_view::npos)
        return read;
    const std::string_view weight = trimmed(part.substr(semicolon + 1));
    if (weight.size() < 2 || (weight[0] != 'q' && weight[0] != 'Q') || weight[1] != '=')
        return std::nullopt;
    const auto quality = quality_of(weight.substr(2));
    if (!quality)
        return std::nullopt;
    read.quality = *quality;
    return read;
}

// Whether `range` matches `tag` (both lower case): the same, or a prefix of it up to a "-".
bool matches(std::string_view range, std::string_view tag) {
    return range == "*" || tag == range ||
           (tag.size() > range.size() && tag.starts_with(range) && tag[range.size()] == '-');
}

// Whether the most specific range that matches `tag` gives it quality 0.
bool refused(std::span<const language_range> wanted, std::string_view tag) {
    const language_range* closest = nullptr;
    for (const language_range& r : wanted)
        if (matches(r.range, tag) && (!closest || closest->range == "*" ||
                                      (r.range != "*" && r.range.size() > closest->range.size())))
            closest = &r;
    return closest && closest->quality == 0;
}

} // namespace

std::vector<language_range> read_accept_language(std::string_view header) {
    if (header.size() > longest_accept_language) {
        header = header.substr(0, longest_accept_language + 1);
        header = header.substr(0, std::min(header.rfind(','), header.size()));
        if (header.size() > longest_accept_language)
            header = {};
    }
    std::vector<language_range> ranges;
    while (!header.empty() && ranges.size() < most_language_ranges) {
        const std::size_t comma = header.find(',');
        if (auto range = range_of(header.substr(0, comma)))
            ranges.push_back(std::move(*range));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    }
    std::ranges::stable_sort(ranges, std::greater<>(), &language_range::quality);
    return ranges;
}

std::string chosen_language(std::span<const language_range> wanted,
                            std::span<const std::string> written,
                            const std::string& default_language) {
    std::vector<std::string> tags;
    for (const std::string& tag : written)
        tags.push_back(lower_tag(tag));
    const auto taken = [&](std::string_view tag) -> const std::string* {
        for (std::size_t i = 0; i < tags.size(); ++i)
            if (tags[i] == tag && !refused(wanted, tag))
                return &written[i];
        return nullptr;
    };
    for (const language_range& r : wanted) {
        if (r.quality == 0)
            break; // the rest are refusals too
        if (r.range == "*") {
            if (const std::string* found = taken(lower_tag(default_language)))
                return *found;
            for (const std::string& tag : tags)
                if (const std::string* found = taken(tag))
                    return *found;
            continue;
        }
        // The range itself, then the wider languages it lies in ("pt-br", then "pt"), each
        // exactly or narrowed ("fr-fr" takes "fr-ca" before the default).
        for (std::string_view prefix = r.range; !prefix.empty();) {
            if (const std::string* found = taken(prefix))
                return *found;
            for (const std::string& tag : tags)
                if (matches(prefix, tag))
                    if (const std::string* found = taken(tag))
                        return *found;
            const std::size_t dash = prefix.rfind('-');
            prefix = dash == std::string_view::npos ? std::string_view() : prefix.substr(0, dash);
        }
    }
    return default_language;
}

} // namespace tarquel::site
