// The Accept-Language reader and the article chosen, over any input: the header, then the tags
// written (comma-separated), then the default language, cut at zero bytes. The ranges read are
// at most most_language_ranges, each "*" or a language range in lower case with a quality from
// 0 to 1000, the most wanted first; the language chosen is one written or the default, and
// without a range wanted it is the default.
#include "site/logic/accept_language.h"
#include "site/logic/language_tag.h"
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tarquel::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::site;
    const std::vector<std::string_view> parts = tarquel::fuzz::parts(data, size, 3);
    const auto part = [&](std::size_t i) {
        return i < parts.size() ? parts[i] : std::string_view();
    };

    const std::vector<language_range> ranges = read_accept_language(part(0));
    check(ranges.size() <= most_language_ranges, "at most most_language_ranges are read");
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const language_range& r = ranges[i];
        check(r.quality >= 0 && r.quality <= 1000, "a quality is 0 to 1000");
        check(i == 0 || ranges[i - 1].quality >= r.quality, "the most wanted come first");
        check(r.range == "*" || (is_language_tag(r.range) && r.range == lower_tag(r.range) &&
                                 r.range.size() <= longest_language_tag),
              "a range is * or a tag in lower case");
    }
    std::vector<std::string> written;
    std::string_view tags = part(1);
    while (!tags.empty()) {
        const std::size_t comma = tags.find(',');
        written.emplace_back(tags.substr(0, comma));
        tags = comma == std::string_view::npos ? std::string_view() : tags.substr(comma + 1);
    }
    const std::string default_language(part(2));
    const std::string chosen = chosen_language(ranges, written, default_language);
    check(chosen == default_language || std::ranges::find(written, chosen) != written.end(),
          "the language chosen is written or the default");
    if (std::ranges::none_of(ranges, [](const language_range& r) { return r.quality > 0; }))
        check(chosen == default_language, "nothing wanted gives the default");
    return 0;
}
