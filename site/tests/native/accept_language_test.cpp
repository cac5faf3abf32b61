#include "site/logic/accept_language.h"
#include "site/logic/language_tag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarquel::site {
namespace {

// The ranges read, as "range;quality" texts in the order read.
std::vector<std::string> read(std::string_view header) {
    std::vector<std::string> out;
    for (const language_range& r : read_accept_language(header))
        out.push_back(r.range + ";" + std::to_string(r.quality));
    return out;
}

TEST(AcceptLanguage, ReadsRangesWithTheirQualitiesTheMostWantedFirst) {
    using texts = std::vector<std::string>;
    const struct {
        std::string header;
        texts ranges;
    } cases[] = {
        {"", {}},
        {"de", {"de;1000"}},
        {"de-CH, de;q=0.9, en;q=0.8", {"de-ch;1000", "de;900", "en;800"}},
        {"en;q=0.5, fr, *;q=0.1", {"fr;1000", "en;500", "*;100"}},
        {"PT-br", {"pt-br;1000"}},                                        // compared in lower case
        {"de;q=0.5, fr;q=0.5, it;q=0.7", {"it;700", "de;500", "fr;500"}}, // ties keep their order
        {"de;q=0, en", {"en;1000", "de;0"}},                              // a refusal is kept, last
        {"de;Q=0.123", {"de;123"}},
        {"de;q=1.000, fr;q=0.", {"de;1000", "fr;0"}},
        {" \tde ; q=0.3 ,, , fr\t", {"fr;1000", "de;300"}}, // spaces and empty elements
        {"zh-Hant-TW, x-klingon", {"zh-hant-tw;1000", "x-klingon;1000"}},
        // Malformed parts are left out, the rest kept.
        {"de;q=1.5, fr", {"fr;1000"}},
        {"de;q=2, fr;q=-1, it;q=0.1234, es;q=.5, nl;q=0,5", {"nl;0"}}, // "5" is no range
        {"de;q=0.5;q=0.4, fr", {"fr;1000"}},                           // two weights
        {"de;level=1, fr", {"fr;1000"}},                               // another parameter
        {"de;q = 0.5, fr;", {}}, // spaces inside the weight, no weight
        {"d_e, 12, de--ch, -de, de-, toolongtag, de-abcdefghi, en", {"en;1000"}},
        {"**, *-de, de*, en", {"en;1000"}},
        {std::string("de\0fr, it", 9), {"it;1000"}},              // an embedded NUL
        {"d\xc3\xa9, \xe6\x97\xa5\xe6\x9c\xac, ja", {"ja;1000"}}, // non-ASCII is no tag
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(c.ranges, read(c.header));
    }
}

TEST(AcceptLanguage, ReadsABoundedPartOfAHugeHeader) {
    // More ranges than are taken: the first ones.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += (i ? ", " : "") + std::string("l") + std::string(1, 'a' + i % 26) + ";q=0.5";
    EXPECT_EQ(most_language_ranges, read_accept_language(many).size());
    // A header longer than is read: the ranges that end within the bound, none cut short.
    std::string padded = std::string(longest_accept_language - 4, ' ') + ",de,fr-CH,it";
    EXPECT_EQ(std::vector<std::string>{"de;1000"}, read(padded));
    EXPECT_TRUE(read_accept_language(std::string(1 << 20, 'a')).empty());
    EXPECT_EQ(std::vector<std::string>{}, read(std::string(1 << 20, ',')));
}

TEST(AcceptLanguage, ChoosesTheArticleOfTheMostWantedLanguageWritten) {
    const std::vector<std::string> written = {"de", "en", "pt", "zh-Hans", "fr-CA"};
    const struct {
        const char* header;
        const char* chosen;
    } cases[] = {
        {"", "en"}, // no header: the default
        {"de", "de"},
        {"DE", "de"},
        {"it", "en"}, // not written: the default
        {"it, de;q=0.5", "de"},
        {"de;q=0.5, pt;q=0.8", "pt"}, // by quality, not by order
        {"pt-BR", "pt"},              // a region falls back to its language
        {"pt-BR, de;q=0.9", "pt"},    // ... before a less wanted language
        {"zh-Hans-CN", "zh-Hans"},    // a script and region fall back step by step
        {"zh", "zh-Hans"},            // a language takes a narrower tag written
        {"fr", "fr-CA"},
        {"fr-FR", "fr-CA"}, // fr-FR falls back to fr, which takes fr-CA
        {"*", "en"},        // any: the default
        {"it, *;q=0.1", "en"},
        {"en;q=0, *", "de"},                              // any but the default: the first written
        {"de;q=0, en;q=0, pt;q=0, zh;q=0, fr;q=0", "en"}, // all refused: still the default
        {"de;q=0, de-AT", "en"}, // de-AT falls back to de, which is refused
        {"pt-BR, pt;q=0", "en"}, // the fallback is refused too
        {"de-CH;q=0, de", "de"}, // refusing de-CH leaves de
        {"de;q=0", "en"},
        {"zh;q=0, zh-Hans", "zh-Hans"}, // the more specific range decides
        {"zh-Hans;q=0, zh", "en"},
        {"nonsense;;, ,de", "de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(c.chosen, chosen_language(read_accept_language(c.header), written, "en"));
    }
    // Without a default among them, "*" takes the first written not refused.
    EXPECT_EQ("de", chosen_language(read_accept_language("*"), written, "nl"));
    // Nothing written: the default, whatever is asked.
    EXPECT_EQ("en", chosen_language(read_accept_language("de"), {}, "en"));
}

TEST(LanguageTag, KeepsTagsInTheirUsualCase) {
    const struct {
        const char* text;
        const char* tag; // nullptr: no tag
    } cases[] = {
        {"en", "en"},
        {"DE", "de"},
        {"pt-br", "pt-BR"},
        {"ZH-hans-cn", "zh-Hans-CN"},
        {"sr-Latn-RS", "sr-Latn-RS"},
        {"es-419", "es-419"},
        {"de-CH-1996", "de-CH-1996"},
        {"x-klingon", "x-klingon"},
        {"", nullptr},
        {"*", nullptr},
        {"de_CH", nullptr},
        {"de-", nullptr},
        {"-de", nullptr},
        {"1de", nullptr},
        {"de ch", nullptr},
        {"toolongtag", nullptr},
        {"en-abcdefghi", nullptr},
        {"<script>", nullptr},
        {"en-aaaaaaaa-bbbbbbbb-cccccccc-ddddd", "en-aaaaaaaa-bbbbbbbb-cccccccc-ddddd"}, // 35
        {"en-aaaaaaaa-bbbbbbbb-cccccccc-dddddd", nullptr},                              // 36
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto tag = language_tag(c.text);
        if (c.tag)
            EXPECT_EQ(std::optional<std::string>(c.tag), tag);
        else
            EXPECT_EQ(std::nullopt, tag);
    }
}

} // namespace
} // namespace tarquel::site
