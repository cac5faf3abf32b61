// The "Language" setting through the entry, as an application's trap calls it: the registry value
// set, the main dialog opened and its texts read from outside. Part of the layout program's run at
// 96 pixels per inch (tests/dialogs/dialog_layout_test.sh), in a prefix of its own.
#include "core/error_entry.h"
#include "diagnosis/unsent_reports.h"
#include "core/dialog_language.h"
#include "dialogs/create_error_dialog.h"
#include "resources/string_ids.h"
#include "tests/dialogs/dialog_test_support.h"
#include "winservices/string_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tarquel {
namespace {

using namespace test;

// A text as the driver compares it: without its "&".
std::wstring without_ampersand(std::wstring text) {
    std::erase(text, L'&');
    return text;
}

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
        if (!window) {
            ADD_FAILURE() << "no dialog titled in " << expected.tag;
            press_key(VK_ESCAPE); // the dialog in whatever language: its Don't Send
            return;
        }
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
    const char* dpi = std::getenv("TARQUEL_EXPECTED_DPI");
    if (dpi && std::string(dpi) != "96")
        GTEST_SKIP() << "taken once, in the run at 96 pixels per inch";
    const std::wstring key = L"Software\\Tarquel\\ErrorHandling\\DialogLanguage";
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key);
    const ui_language& english = english_language();
    const ui_language& german = *find_ui_language(L"de");
    const ui_language& portuguese = *find_ui_language(L"pt-BR");
    const ui_language& japanese = *find_ui_language(L"ja");
    const ui_language& arabic = *find_ui_language(L"ar");
    const struct {
        const char* row;
        std::optional<std::wstring> value; // none: no value
        int type;                          // 1: text, 4: a number
        const ui_language& expected;
    } rows[] = {
        {"missing", std::nullopt, 1, english},
        {"empty", L"", 1, english},
        {"en", L"en", 1, english},
        {"a region of German, any case", L"DE-at", 1, german},
        {"another Portuguese falls back to pt", L"pt-PT", 1, portuguese},
        {"ja", L"ja", 1, japanese},
        {"ar, mirrored", L"ar", 1, arabic},
        {"unknown tag", L"tlh", 1, english},
        {"a number is of the wrong type", L"7", 4, english},
        // Wine's user is English, and its SetThreadPreferredUILanguages changes nothing.
        {"auto: the user's UI language", L"AUTO", 1, user_ui_language()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        if (row.value)
            registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"Language", *row.value, row.type);
        else
            registry.DeleteValue(HKEY_LOCAL_MACHINE_ROOT, key, L"Language");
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
