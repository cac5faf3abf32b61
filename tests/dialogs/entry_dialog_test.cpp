// The error entry showing the main dialog interactively, as an application's trap calls it.
#include "core/error_entry.h"
#include "diagnosis/unsent_reports.h"
#include "dialogs/create_error_dialog.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// Calls the entry twice the way a trap would and checks what the user saw and what came back in
// the record. The call blocks while its dialog is open, so a driver thread started beforehand
// waits for the window, copies its controls, perhaps clears the restart box, and presses Don't
// Send. The checks run after the join, when both the copied controls and the record's Action are
// settled. The registry key ends in the same name as details.Name, which is how the manufacturer's
// name reaches the dialog's text.
TEST(EntryDialog, AnInteractiveCallShowsTheErrorAndReturnsTheChoice) {
    const std::wstring key = std::wstring(L"Software\\Tarquel\\ErrorHandling\\EntryDialog");
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"ManufacturerName", L"Acme Software", 1);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"DefaultSupportAddress", L"s@acme.example",
                         1);
    const struct {
        const char* row;
        bool restart_checked;
        const wchar_t* action;
    } rows[] = {{"restart box left checked", true, L"Restart"},
                {"restart box unchecked", false, L""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Made anew for each row, so the single box counted at the end belongs to this call alone.
        // The scripted Yes keeps the question from waiting for a user.
        answered_message_boxes boxes({{L"Cancel", IDYES}});
        ErrorRecord record;
        ErrorDetails details;
        details.ErrorCode = 9;
        details.Name = L"EntryDialog";
        details.ModuleName = L"modOrders";
        details.ProcedureName = L"Save";
        details.ErrorDescription = L"Subscript out of range";
        details.LineNumber = 42;
        details.Variables = L"Local i Long = 3\r\n";
        details.AppVersion = L"2.0.1";
        // This program as the failing module: a program file, so a restart is offered.
        details.AppHandle = reinterpret_cast<std::intptr_t>(::GetModuleHandleW(nullptr));
        std::vector<control_info> seen;
        std::thread driver([&] {
            const HWND window = wait_for_window(L"Unexpected Error", 30000);
            ASSERT_NE(nullptr, window);
            seen = list_controls(window);
            if (row.restart_checked)
                screenshot(window, L"entry-interactive");
            // The box starts checked, so one click clears it; the other row leaves it alone and
            // expects Restart as the action.
            if (!row.restart_checked)
                click(control_with_text(window, L"Restart Tarquel Error Handling Objects").handle);
            click(control_with_text(window, L"Don't Send").handle);
        });
        // Returns only after the driver has closed the dialog, so the driver must already be
        // running here.
        ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended);
        driver.join();
        // The entry names the application by its module here: the program's file name.
        EXPECT_EQ(L"dialog_tests.exe", record.pDisplayName);
        EXPECT_NE(nullptr,
                  find_control(seen, L"dialog_tests.exe has encountered a problem and "
                                     L"needs to close. We are sorry for the inconvenience."));
        EXPECT_NE(nullptr, find_control(seen, L"EntryDialog.modOrders.Save Line: 42\r9: Subscript "
                                              L"out of range"));
        EXPECT_NE(nullptr, find_control(seen, L"Please tell Acme Software about this problem"));
        EXPECT_EQ(row.action, record.Action);
        // Stops here on a wrong count, because the next line indexes the first box.
        ASSERT_EQ(1u, boxes.shown.size()) << "the not-logged question, answered Yes";
        EXPECT_EQ(L"Cancel", boxes.shown[0].title);
    }
    registry.DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key);
}

} // namespace
} // namespace tarquel
