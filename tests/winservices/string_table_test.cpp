// The string table in each of the library's languages, as the DLL's resources hold it.
#include "resources/string_ids.h"
#include "tests/support/recorded_message_boxes.h"
#include "core/text_operations.h"
#include "winservices/runtime_error.h"
#include "winservices/string_table.h"
#include "winservices/this_module.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace tarquel {
namespace {

// The entry `id` exactly as the table of `language` stores it; empty when that table lacks it.
std::wstring stored(unsigned id, std::uint16_t language) {
    // Windows stores string tables in blocks of 16 entries, numbered from 1. The upper bits of the
    // id choose the block and the lower four the slot: id 100 lies in block 7, slot 4.
    const HRSRC found =
        ::FindResourceExW(this_module(), RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), language);
    if (!found)
        return {};
    const auto* at =
        static_cast<const WCHAR*>(::LockResource(::LoadResource(this_module(), found)));
    // Each entry is a length followed by that many characters, without a terminator. Skipping one
    // therefore moves on by the length plus one, and an unused slot is a lone zero, which gives an
    // empty text.
    for (unsigned slot = 0; slot < (id & 15); ++slot)
        at += 1 + *at;
    return std::wstring(at + 1, *at);
}

constexpr const wchar_t* tags[] = {L"en", L"de", L"fr", L"es",    L"it", L"pt-BR", L"nl",
                                   L"pl", L"ru", L"ja", L"zh-CN", L"ko", L"ar"};

TEST(StringTable, EveryLanguageHasEveryEntryWithItsMarkers) {
    for (const wchar_t* tag : tags) {
        const ui_language& language = *find_ui_language(tag);
        SCOPED_TRACE(testing::PrintToString(std::wstring(tag)));
        // The loop counts through the ids, so they must be consecutive: a gap between the first
        // and the last would fail as an empty text.
        for (unsigned id = IDS_CONTACT_REQUEST; id <= IDS_SEND_EMAIL_TITLE; ++id) {
            const std::wstring text = stored(id, language.language_id);
            EXPECT_FALSE(text.empty()) << id;
            const std::wstring english = stored(id, english_language().language_id);
            for (const wchar_t* marker : {L"%1%", L"%2%", L"%1", L"%2"})
                EXPECT_EQ(english.find(marker) == std::wstring::npos,
                          text.find(marker) == std::wstring::npos)
                    << id << " " << testing::PrintToString(std::wstring(marker));
            // Texts with an access key keep one, and only one.
            EXPECT_EQ(english.find(L'&') == std::wstring::npos,
                      text.find(L'&') == std::wstring::npos)
                << id;
            // Both searches agree when there is one ampersand and also when there is none, as both
            // then return npos.
            EXPECT_EQ(text.find(L'&'), text.rfind(L'&')) << id;
        }
    }
}

TEST(StringTable, TheThreadsDialogLanguageChoosesTheTextAndEnglishStaysAsStored) {
    EXPECT_EQ(L"Unexpected Error", load_string(IDS_ERROR_TITLE));
    {
        const dialog_language_scope speaking(*find_ui_language(L"de"));
        EXPECT_EQ(L"Unerwarteter Fehler", load_string(IDS_ERROR_TITLE));
        EXPECT_EQ(L"Unerwarteter Fehler", LS(IDS_ERROR_TITLE));
        // A language passed explicitly wins over the thread's dialog language, and the trailing
        // blank of the stored text is kept.
        EXPECT_EQ(L"Error Report ", load_string(IDS_MAIL_SUBJECT, english_language()));
        {
            const dialog_language_scope nested(*find_ui_language(L"ja"));
            EXPECT_EQ(L"予期しないエラー", load_string(IDS_ERROR_TITLE));
        }
        // The end of the inner scope must bring back German, not the default. Comparing addresses
        // shows that it is the very same language entry.
        EXPECT_EQ(&*find_ui_language(L"de"), &dialog_language());
    }
    EXPECT_EQ(&english_language(), &dialog_language());
    EXPECT_EQ(L"  The status of this error may have changed since then.",
              load_string(IDS_DIAGNOSIS_MAY_HAVE_CHANGED));
}

TEST(StringTable, AMissingEntryIsMissingInEveryLanguage) {
    const dialog_language_scope speaking(*find_ui_language(L"ar"));
    // These ids lie outside the table on both sides. 70000 does not fit into 16 bits and would
    // become 4464 if cut down, so it must be refused as missing too.
    for (const int id : {100, IDS_SEND_EMAIL_TITLE + 1, -1, 70000}) {
        try {
            load_string(id);
            // Reached only when load_string returns instead of throwing. It records the failure
            // and lets the remaining ids run.
            ADD_FAILURE() << id;
        } catch (const runtime_error& error) {
            EXPECT_EQ(error_number::resource_not_found, error.number());
        }
    }
}

} // namespace
} // namespace tarquel
