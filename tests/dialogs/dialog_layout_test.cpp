// Every dialog in each of its views, at the display's pixels per inch: each text fits its
// control, no two controls overlap and every control lies inside its window, as checked from
// outside with each control's own font. The same program runs in prefixes of 96, 144 and 192
// pixels per inch (tests/dialogs/dialog_layout_test.sh).
#include "core/text_operations.h"
#include "diagnosis/frmConnectError.h"
#include "diagnosis/frmDiagnosis.h"
#include "diagnosis/frmProxySettings.h"
#include "diagnosis/frmSendErrorReport.h"
#include "dialogs/frmError.h"
#include "dialogs/frmVariables.h"
#include "dialogs/frmViewReport.h"
#include "resources/string_ids.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/support/layout_check.h"
#include "winservices/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace tarquel {
namespace {

using namespace test;

// The error as a new user met it: a procedure name as long as the label's column allows.
ErrorRecord invoice_error() {
    ErrorRecord error = typical_error();
    error.Module = L"modInvoices";
    error.Routine = L"ImportInvoices";
    error.Description = L"The invoice file could not be read because another program holds it";
    error.AllowRestart = true;
    error.pModuleFilename = L"C:\\windows\\system32\\notepad.exe";
    return error;
}

int window_dpi(HWND window) {
    using get_dpi_for_window = UINT(WINAPI*)(HWND);
    const auto get = reinterpret_cast<get_dpi_for_window>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (get)
        return static_cast<int>(get(window));
    const HDC dc = ::GetDC(window);
    const int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
    ::ReleaseDC(window, dc);
    return dpi;
}

// The pixels per inch the prefix was given; 96 unless the script says otherwise.
int expected_dpi() {
    const char* given = std::getenv("TARQUEL_EXPECTED_DPI");
    return given ? std::atoi(given) : 96;
}

// Shows `form` as `fill` leaves it, checks it from outside and keeps a screenshot of it.
void check_view(ui::form& form, const std::wstring& view, const std::function<void()>& fill,
                call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, view);
    form.load();
    fill();
    form.show_modeless();
    // Lets the window system map and paint the window and its frames.
    for (const ULONGLONG until = ::GetTickCount64() + 300; ::GetTickCount64() < until;) {
        ui::process_pending_messages();
        ::Sleep(10);
    }
    const HWND window = form.hwnd();
    EXPECT_EQ(expected_dpi(), window_dpi(window));
    for (const std::wstring& problem : layout_problems(window))
        ADD_FAILURE() << testing::PrintToString(problem);
    screenshot(window, view + L"-" + std::to_wstring(expected_dpi()));
    form.hide();
}

TEST(DialogLayout, MainDialogInEachView) {
    application_settings settings(
        {{L"ShowVariableDumpButton", L"1"}, {L"DefaultSupportAddress", L"support@example.com"}});
    ErrorRecord error = invoice_error();
    {
        frmError dialog;
        dialog.Error = &error;
        check_view(dialog, L"frmError-first-time", [&] { dialog.Initialize(); });
    }
    {
        frmError dialog;
        dialog.Error = &error;
        check_view(dialog, L"frmError-reported-before", [&] {
            dialog.AlreadyReported(true);
            dialog.Initialize();
        });
    }
    {
        frmError dialog;
        dialog.Error = &error;
        check_view(dialog, L"frmError-busy", [&] {
            dialog.Initialize();
            dialog(L"lblBusy").set_caption(LS(IDS_RETRIEVING_DIAGNOSIS));
            dialog.Busy(-1);
        });
    }
    {
        frmError dialog;
        dialog.Error = &error;
        check_view(dialog, L"frmError-sent", [&] {
            dialog.Initialize();
            dialog.zDiagnosisSent();
        });
    }
}

TEST(DialogLayout, ReportDetails) {
    const ErrorRecord error = invoice_error();
    frmViewReport report;
    check_view(report, L"frmViewReport", [&] {
        report.lblName->set_caption(error.ProjectName);
        report.lblVersion->set_caption(error.Version);
        report.lblModule->set_caption(error.Module);
        report.lblProcedure->set_caption(error.Routine);
        report.lblLine->set_caption(std::to_wstring(error.LineNumber));
        ui::control& details = report.lblDetails(0);
        std::wstring text = details.caption();
        text.replace(text.find(L"%1"), 2, error.ProjectName);
        details.set_caption(text);
        report.lblError->set_caption(error.Description);
        report.lblNumber->set_caption(std::to_wstring(error.ErrorNumber));
    });
}

TEST(DialogLayout, Variables) {
    frmVariables variables;
    check_view(variables, L"frmVariables", [&] {
        variables.txtVariables->set_caption(L"Local Total As Long = 12\r\nLocal Name = \"x\"");
    });
}

TEST(DialogLayout, SendReport) {
    frmSendErrorReport send;
    check_view(send, L"frmSendErrorReport", [&] {
        send.optHow(1).set_enabled(true);
        send.lblHow(1).set_enabled(true);
        send.optHow(1).set_checked(true);
    });
}

TEST(DialogLayout, DiagnosisWithEveryLineAndAction) {
    frmDiagnosis diagnosis;
    check_view(diagnosis, L"frmDiagnosis", [&] {
        diagnosis(L"lblHeader").set_caption(
            ParseForParameters(LS(IDS_DIAGNOSIS_LOGGED), {std::wstring(L"Acme Software")}) +
            L"\r\n\r\n" + LS(IDS_RETRY_RECOMMENDED));
        diagnosis(L"lblReportedBefore").set_caption(LS(IDS_REPORTED_BY_OTHERS));
        diagnosis(L"lblResolutionAvailable").set_caption(LS(IDS_RESOLUTION_DETAILS));
        diagnosis(L"lblFixAvailable").set_caption(LS(IDS_FIX_AVAILABLE_BELOW));
        for (const auto& [slot, id] :
             {std::pair{0, IDS_VIEW_ARTICLE}, std::pair{1, IDS_OBTAIN_FIX},
              std::pair{2, IDS_REQUEST_NOTIFICATION}}) {
            diagnosis.lblAction(slot).set_caption(LS(id));
            diagnosis.lblAction(slot).set_visible(true);
        }
        diagnosis(L"lblActionHeader").set_visible(true);
    });
}

TEST(DialogLayout, ProxySettings) {
    frmProxySettings proxy;
    check_view(proxy, L"frmProxySettings", [] {});
}

TEST(DialogLayout, ConnectionError) {
    frmConnectError connect;
    check_view(connect, L"frmConnectError",
               [&] { connect.MessageText(LS(IDS_DIAGNOSIS_CONNECT_FAILED)); });
}

} // namespace
} // namespace tarquel
