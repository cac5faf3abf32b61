// Which of the library's languages a tag asks for.
#include "winservices/ui_languages.h"

#include <gtest/gtest.h>

#include <string>

namespace tarquel {
namespace {

// Case does not matter, and an underscore separates like a hyphen. A region without its own entry
// falls back to the language, so pt-PT gets pt-BR and zh-Hans-CN gets zh-CN. A malformed tag is
// refused whole: "de;q=0.8" and "de " with its blank do not count as German.
TEST(UiLanguages, ATagPicksItsLanguageOrFallsBackFromItsRegion) {
    const struct {
        const wchar_t* tag;
        const char* language; // null: none
    } cases[] = {
        {L"en", "en"},
        {L"de", "de"},
        {L"DE", "de"},
        {L"de-AT", "de"},
        {L"de_CH", "de"},
        {L"pt-BR", "pt-BR"},
        {L"pt-br", "pt-BR"},
        {L"pt", "pt-BR"},
        {L"pt-PT", "pt-BR"},
        {L"zh", "zh-CN"},
        {L"zh-Hans-CN", "zh-CN"},
        {L"zh-CN", "zh-CN"},
        {L"ja-JP", "ja"},
        {L"ko-KR", "ko"},
        {L"ar-EG", "ar"},
        {L"nl-BE", "nl"},
        {L"sr-Latn-RS", nullptr},
        {L"tlh", nullptr},
        {L"", nullptr},
        {L"auto", nullptr},
        {L"-", nullptr},
        {L"de;q=0.8", nullptr},
        {L"d\u00e9", nullptr},
        {L"de ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.tag)));
        const ui_language* found = find_ui_language(c.tag);
        if (!c.language) {
            EXPECT_EQ(nullptr, found);
            continue;
        }
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(c.language, found->tag);
    }
}

TEST(UiLanguages, ATagLongerThanALocaleNameIsNone) {
    std::wstring tag = L"de";
    // The tag grows from 2 characters by 2 at a time and so reaches exactly 84. One more makes 85,
    // which no longer fits a Windows locale name, whose maximum of 85 includes the terminator.
    while (tag.size() < 84)
        tag += L"-x";
    tag.resize(84);
    EXPECT_NE(nullptr, find_ui_language(tag)) << "84 characters still name a language";
    EXPECT_EQ(nullptr, find_ui_language(tag + L"x"));
}

TEST(UiLanguages, OnlyArabicIsWrittenRightToLeftAndEnglishIsStoredNeutral) {
    for (const wchar_t* tag : {L"en", L"de", L"fr", L"es", L"it", L"pt-BR", L"nl", L"pl", L"ru",
                               L"ja", L"zh-CN", L"ko", L"ar"}) {
        const ui_language* language = find_ui_language(tag);
        ASSERT_NE(nullptr, language) << testing::PrintToString(std::wstring(tag));
        EXPECT_EQ(std::wstring(tag) == L"ar", language->right_to_left);
    }
    // Looking English up by its tag must give the same object as english_language(), so callers
    // can compare addresses.
    EXPECT_EQ(&english_language(), find_ui_language(L"en"));
    // 0x0400 is the neutral primary language, 0, with the default sublanguage, 1, shifted left by
    // 10 bits.
    EXPECT_EQ(0x0400, english_language().language_id);
}

} // namespace
} // namespace tarquel
