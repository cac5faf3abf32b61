// The "Language" setting through the entry, as an application's trap calls it: the registry value
// set, the main dialog opened and its texts read from outside.
#include "core/error_entry.h"
#include "diagnosis/unsent_reports.h"
#include "dialogs/create_error_dialog.h"
#include "resources/string_ids.h"
#include "tests/dialogs/dialog_test_support.h"
#include "winservices/string_table.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarquel {
namespace {

using namespace test;

// A text as the driver compares it: without its "&".
std::wstring without_ampersand(std::wstring text) {
    std::erase(text, L'&');
    return text;
}

// The thread's preferred UI languages set to `names` (each NUL-terminated) while it lives.
class preferred_ui_languages {
  public:
    explicit preferred_ui_languages(const wchar_t* names) {
        ::SetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, names, nullptr);
    }
    ~preferred_ui_languages() { ::SetThreadPreferredUILanguages(0, nullptr, nullptr); }
    preferred_ui_languages(const preferred_ui_languages&) = delete;
    preferred_ui_languages& operator=(const preferred_ui_languages&) = delete;
};

struct seen_dialog {
    std::vector<control_info> controls;
    bool mirrored = false;
};

// Runs the entry for an error of project "DialogLanguage" and closes its dialog by its
// Don't Send button, both found by their texts in `expected`; what the dialog showed.
seen_dialog run_entry(const ui_language& expected) {
    seen_dialog seen;
    ErrorRecord record;
    ErrorDetails details;
    details.ErrorCode = 11;
    details.Name = L"DialogLanguage";
    details.ModuleName = L"modPrint";
    details.ProcedureName = L"PrintAll";
    details.ErrorDescription = L"Division by zero";
    details.LineNumber = 120;
    std::thread driver([&] {
        const HWND window = wait_for_window(load_string(IDS_ERROR_TITLE, expected), 30000);
        ASSERT_NE(nullptr, window) << "no dialog titled in " << expected.tag;
        seen.controls = list_controls(window);
        seen.mirrored = (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
        click(control_with_text(window, without_ampersand(load_string(IDS_DONT_SEND, expected)))
                  .handle);
    });
    ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended);
    driver.join();
    return seen;
}

TEST(DialogLanguage, TheSettingChoosesTheLanguageOfTheDialog) {
    const std::wstring key = L"Software\\Tarquel\\ErrorHandling\\DialogLanguage";
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key);
    const ui_language& english = english_language();
    const ui_language& german = *find_ui_language(L"de");
    const ui_language& portuguese = *find_ui_language(L"pt-BR");
    const ui_language& japanese = *find_ui_language(L"ja");
    const ui_language& arabic = *find_ui_language(L"ar");
    const ui_language& french = *find_ui_language(L"fr");
    const struct {
        const char* row;
        std::optional<std::wstring> value; // none: no value
        int type;                          // 1: text, 4: a number
        const wchar_t* preferred;          // the thread's preferred UI languages, or none
        const ui_language& expected;
    } rows[] = {
        {"missing", std::nullopt, 1, nullptr, english},
        {"empty", L"", 1, nullptr, english},
        {"en", L"en", 1, nullptr, english},
        {"de", L"de", 1, nullptr, german},
        {"a region of German, any case", L"DE-at", 1, nullptr, german},
        {"pt-BR", L"pt-BR", 1, nullptr, portuguese},
        {"another Portuguese falls back to pt", L"pt-PT", 1, nullptr, portuguese},
        {"ja", L"ja", 1, nullptr, japanese},
        {"ar, mirrored", L"ar", 1, nullptr, arabic},
        {"unknown tag", L"tlh", 1, nullptr, english},
        {"no tag at all", L"de;q=1", 1, nullptr, english},
        {"a number is of the wrong type", L"7", 4, nullptr, english},
        {"auto: the first preferred language the library speaks", L"auto", 1,
         L"sv-SE\0fr-CA\0de-DE\0", french},
        {"auto: a region falls back to its language", L"AUTO", 1, L"pt-PT\0", portuguese},
        {"auto: none of them spoken", L"auto", 1, L"sv-SE\0fi-FI\0", english},
        {"an English application on a German system stays English", std::nullopt, 1, L"de-DE\0",
         english},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        if (row.value)
            registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"Language", *row.value, row.type);
        else
            registry.DeleteValue(HKEY_LOCAL_MACHINE_ROOT, key, L"Language");
        std::optional<preferred_ui_languages> preferred;
        if (row.preferred)
            preferred.emplace(row.preferred);
        const seen_dialog seen = run_entry(row.expected);
        EXPECT_EQ(row.expected.right_to_left, seen.mirrored);
        for (const int id : {IDS_WORK_MIGHT_BE_LOST, IDS_TECHNICAL_DETAILS, IDS_SEND_REPORT_BUTTON})
            EXPECT_NE(nullptr,
                      find_control(seen.controls, without_ampersand(load_string(id, row.expected))))
                << id;
        if (&row.expected == &english) {
            // The texts as the dialog always showed them.
            for (const wchar_t* text :
                 {L"If you were in the middle of something, the information you were working on "
                  L"might be lost.",
                  L"Please tell  about this problem", L"Technical Details:",
                  L"Send Error Report...", L"Don't Send", L"click here",
                  L"To view additional information on this error, or see what data this error "
                  L"report contains, "})
                EXPECT_NE(nullptr, find_control(seen.controls, text)) << text;
        }
    }
    registry.DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key);
}

} // namespace
} // namespace tarquel
