// The send-report dialog: the chosen method and the contact details it keeps.
#include "core/settings_keys.h"
#include "diagnosis/frmSendErrorReport.h"
#include "dialogs/frmError.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarquel {
namespace {

using namespace test;

std::optional<std::wstring> stored(const wchar_t* name) {
    HKEY key = HKEY_CURRENT_USER;
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer;
    if (::RegGetValueW(key, user_settings_key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer);
}

TEST(frmSendErrorReport, EachWayOutAndWhatItKeeps) {
    enum class way { send, cancel, escape, close_box };
    const struct {
        const char* row;
        way out;
        std::int32_t result;
        bool writes;
    } rows[] = {{"Send", way::send, 2, true},
                {"Cancel", way::cancel, 0, false},
                {"Esc", way::escape, 0, false},
                {"close box", way::close_box, 0, false}};
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_CURRENT_USER_ROOT, user_settings_key);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        registry.DeleteValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"FullName");
        registry.DeleteValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"EmailAddress");
        modMain().ContactFullName = L"Ann Smith";
        modMain().ContactEmailAddress = L"";
        modMain().ContactNotes = L"printing";
        frmSendErrorReport send;
        send.load();
        EXPECT_EQ(L"Ann Smith", send(L"txtField", 0).caption());
        EXPECT_EQ(L"printing", send(L"txtField", 2).caption());
        EXPECT_FALSE(send(L"optHow", 1).enabled()) << "no support address: e-mail disabled";
        EXPECT_FALSE(send(L"optHow", 1).checked());
        while_shown(
            send, [&] { send.show_modal(); },
            [&](HWND window) {
                if (row.out == way::send)
                    screenshot(window, L"frmSendErrorReport");
                switch (row.out) {
                case way::send:
                    click(control_with_text(window, L"Send").handle);
                    break;
                case way::cancel:
                    click(control_with_text(window, L"Cancel").handle);
                    break;
                case way::escape:
                    ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
                    break;
                case way::close_box:
                    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                    break;
                }
            });
        EXPECT_TRUE(send.loaded()) << "hidden, not unloaded, so that Result can be read";
        EXPECT_EQ(row.result, send.Result);
        EXPECT_EQ(row.writes, stored(L"FullName").has_value());
        if (row.writes) {
            EXPECT_EQ(L"Ann Smith", stored(L"FullName").value_or(L"?"));
            EXPECT_EQ(L"", stored(L"EmailAddress").value_or(L"?"));
        }
        EXPECT_EQ(L"Ann Smith", modMain().ContactFullName.get());
        EXPECT_EQ(L"printing", modMain().ContactNotes.get());
        EXPECT_TRUE(send.unload()) << "the final unload of a hidden window goes through";
    }
    modMain().ContactNotes.set(L"");
}

TEST(frmSendErrorReport, WithASupportAddressTheMainDialogOffersEmail) {
    application_settings settings({{L"DefaultSupportAddress", L"support@acme.example"}});
    ErrorRecord error = typical_error();
    recorded_message_boxes boxes(IDYES);
    frmError dialog;
    dialog.Error = &error;
    dialog.load();
    dialog.Initialize();
    bool offered = false;
    while_shown(
        dialog, [&] { dialog.show_modal(); },
        [&](HWND window) {
            click(control_with_text(window, L"Send Error Report...").handle);
            const HWND send = wait_for_window(L"Send Error Report", 15000);
            ASSERT_NE(nullptr, send);
            const auto controls = list_controls(send);
            const control_info* email = find_control(controls, L"Email");
            ASSERT_NE(nullptr, email);
            offered = email->enabled && email->checked;
            click(control_with_text(send, L"Cancel").handle);
            EXPECT_TRUE(wait_until_closed(send, 15000));
            // Cancelled: the main dialog is as it was and closes after the question.
            click(control_with_text(window, L"Don't Send").handle);
        });
    EXPECT_TRUE(offered);
    EXPECT_FALSE(dialog.pDiagnosisSent);
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(L"Cancel", boxes.shown[0].title);
}

} // namespace
} // namespace tarquel
