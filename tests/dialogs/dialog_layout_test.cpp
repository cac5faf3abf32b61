// Every dialog in each of its views and each of the library's languages, at the display's pixels
// per inch: each text fits its control, no two controls overlap and every control lies inside its
// window, as checked from outside with each control's own font; in every language but English
// (whose texts stay as they always were) no two controls share an access key. The same program
// runs in prefixes of 96, 144 and 192 pixels per inch (tests/dialogs/dialog_layout_test.sh), each
// going through all languages in one process.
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
#include "winservices/string_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <functional>
#include <map>
#include <string_view>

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
    error.mProgram = error.pModuleFilename;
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

// Lets the window system map and paint the windows and their frames.
void let_it_paint() {
    for (const ULONGLONG until = ::GetTickCount64() + 300; ::GetTickCount64() < until;) {
        ui::process_pending_messages();
        ::Sleep(10);
    }
}

// The library's languages, each by its tag.
constexpr std::string_view language_tags[] = {"en", "de", "fr", "es",    "it", "pt-BR", "nl",
                                              "pl", "ru", "ja", "zh-CN", "ko", "ar"};

// Runs `body` once in each language, the dialogs it makes speaking that language.
void in_each_language(const std::function<void(const ui_language&)>& body) {
    for (const std::string_view tag : language_tags) {
        const ui_language* language = find_ui_language(std::wstring(tag.begin(), tag.end()));
        ASSERT_NE(nullptr, language) << tag;
        SCOPED_TRACE(std::string(tag));
        const dialog_language_scope speaking(*language);
        body(*language);
    }
}

// The access key of a control's text: the character after a single "&", lower case; 0 for none.
wchar_t access_key(const std::wstring& text) {
    for (std::size_t at = text.find(L'&'); at != std::wstring::npos && at + 1 < text.size();
         at = text.find(L'&', at + 2))
        if (text[at + 1] != L'&')
            return static_cast<wchar_t>(std::towlower(text[at + 1]));
    return 0;
}

// The visible controls of `window` and of its frames that share an access key.
void expect_unique_access_keys(HWND window) {
    std::map<wchar_t, std::wstring> keys;
    for (const control_info& control : list_controls(window)) {
        if (!control.visible)
            continue;
        const wchar_t key = access_key(control.text);
        if (!key)
            continue;
        const auto [place, added] = keys.emplace(key, control.text);
        EXPECT_TRUE(added) << "access key of " << testing::PrintToString(control.text)
                           << " is that of " << testing::PrintToString(place->second);
    }
}

// A screenshot of each view is kept for English, German, Japanese and Arabic.
bool pictured(const ui_language& language) {
    for (const std::string_view tag : {"en", "de", "ja", "ar"})
        if (language.tag == tag)
            return true;
    return false;
}

// Shows `form` as `fill` leaves it, checks it from outside and keeps a screenshot of it.
void check_view(ui::form& form, const std::wstring& view, const std::function<void()>& fill,
                call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, view);
    const ui_language& language = dialog_language();
    form.load();
    fill();
    form.show_modeless();
    let_it_paint();
    const HWND window = form.hwnd();
    EXPECT_EQ(expected_dpi(), window_dpi(window));
    for (const std::wstring& problem : layout_problems(window))
        ADD_FAILURE() << testing::PrintToString(problem);
    const bool mirrored = (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    EXPECT_EQ(language.right_to_left, mirrored);
    if (&language != &english_language())
        expect_unique_access_keys(window);
    if (pictured(language)) {
        const std::string tag(language.tag);
        const std::wstring suffix =
            &language == &english_language() ? L"" : L"-" + std::wstring(tag.begin(), tag.end());
        screenshot(window, view + suffix + L"-" + std::to_wstring(expected_dpi()));
    }
    form.hide();
}

TEST(DialogLayout, MainDialogInEachView) {
    in_each_language([&](const ui_language&) {
        application_settings settings({{L"ShowVariableDumpButton", L"1"},
                                       {L"DefaultSupportAddress", L"support@example.com"}});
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
    });
}

TEST(DialogLayout, ReportDetails) {
    in_each_language([&](const ui_language&) {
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
    });
}

TEST(DialogLayout, Variables) {
    in_each_language([&](const ui_language&) {
        frmVariables variables;
        check_view(variables, L"frmVariables", [&] {
            variables.txtVariables->set_caption(L"Local Total As Long = 12\r\nLocal Name = \"x\"");
        });
    });
}

TEST(DialogLayout, SendReport) {
    in_each_language([&](const ui_language&) {
        frmSendErrorReport online(send_choices::online_diagnosis);
        check_view(online, L"frmSendErrorReport-online", [&] {
            online.optHow(1).set_enabled(true);
            online.lblHow(1).set_enabled(true);
        });
        frmSendErrorReport send;
        check_view(send, L"frmSendErrorReport", [&] {
            send.optHow(1).set_enabled(true);
            send.lblHow(1).set_enabled(true);
            send.optHow(1).set_checked(true);
        });
    });
}

TEST(DialogLayout, DiagnosisWithEveryLineAndAction) {
    in_each_language([&](const ui_language&) {
        frmDiagnosis diagnosis;
        check_view(diagnosis, L"frmDiagnosis", [&] {
            diagnosis(L"lblHeader")
                .set_caption(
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
    });
}

TEST(DialogLayout, ProxySettings) {
    in_each_language([&](const ui_language&) {
        frmProxySettings proxy;
        check_view(proxy, L"frmProxySettings", [] {});
    });
}

TEST(DialogLayout, ConnectionError) {
    in_each_language([&](const ui_language&) {
        frmConnectError connect;
        check_view(connect, L"frmConnectError",
                   [&] { connect.MessageText(LS(IDS_DIAGNOSIS_CONNECT_FAILED)); });
    });
}

// At the DPI the layouts were drawn for, a dialog whose texts all fit is exactly as designed:
// each control at its design rectangle in pixels, the window's client area at its design size.
void expect_design_layout(ui::form& form, SIZE client_size, const std::function<void()>& fill,
                          call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "laid out here");
    form.load();
    fill();
    form.show_modeless();
    ASSERT_TRUE(layout_problems(form.hwnd()).empty()) << "only a layout that fits keeps its design";
    RECT client{};
    ::GetClientRect(form.hwnd(), &client);
    EXPECT_EQ(client_size.cx, client.right);
    EXPECT_EQ(client_size.cy, client.bottom);
    auto pixels = [](int twips) { return ::MulDiv(twips, 96, 1440); };
    for (const auto& item : form.controls()) {
        const ui::design& d = item->layout();
        // Sized to their text, placed after another's text, or drawn to the window's edges.
        if (!item->handle() || (d.options & ui::auto_size) || !d.follows.empty() ||
            d.type == ui::kind::line || d.type == ui::kind::shape)
            continue;
        SCOPED_TRACE(testing::PrintToString(d.name) + " " + std::to_string(d.index));
        const RECT r = rectangle_in_parent(item->handle());
        EXPECT_EQ(pixels(d.left), r.left);
        EXPECT_EQ(pixels(d.top), r.top);
        EXPECT_EQ(pixels(d.left + d.width) - pixels(d.left), r.right - r.left);
        EXPECT_EQ(pixels(d.top + d.height) - pixels(d.top), r.bottom - r.top);
    }
}

TEST(DialogLayout, AtTheDesignDpiLayoutsThatFitAreAsDesigned) {
    if (expected_dpi() != 96)
        GTEST_SKIP() << "the layouts were drawn for 96 pixels per inch";
    application_settings settings;
    ErrorRecord error = typical_error();
    frmError dialog;
    dialog.Error = &error;
    expect_design_layout(dialog, {409, 334}, [&] { dialog.Initialize(); });
    frmConnectError connect;
    expect_design_layout(connect, {400, 112}, [] {});
    frmDiagnosis diagnosis;
    expect_design_layout(diagnosis, {397, 355}, [] {});
    frmProxySettings proxy;
    expect_design_layout(proxy, {376, 259}, [] {});
    frmVariables variables;
    expect_design_layout(variables, {512, 360}, [] {});
}

TEST(DialogLayout, AWindowMovedToAMonitorOfAnotherDpiTakesItsFontsAndLayout) {
    // To a monitor of 144 pixels per inch from one of 96, and back to 96 from the others.
    const int other = expected_dpi() == 96 ? 144 : 96;
    application_settings settings({{L"ShowVariableDumpButton", L"1"}});
    ErrorRecord error = invoice_error();
    frmError dialog;
    dialog.Error = &error;
    dialog.load();
    dialog.Initialize();
    dialog.show_modeless();
    RECT suggested{};
    ::GetWindowRect(dialog.hwnd(), &suggested);
    ::SendMessageW(dialog.hwnd(), WM_DPICHANGED, MAKEWPARAM(other, other),
                   reinterpret_cast<LPARAM>(&suggested));
    let_it_paint();
    EXPECT_EQ(other, dialog.dpi());
    const HWND label = control_with_text(dialog.hwnd(), L"Technical Details:").handle;
    LOGFONTW face{};
    ASSERT_TRUE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)),
                             sizeof face, &face));
    EXPECT_EQ(-::MulDiv(8, other, 72), face.lfHeight);
    RECT client{};
    ::GetClientRect(dialog.hwnd(), &client);
    EXPECT_GE(client.right, ::MulDiv(6135, other, 1440)) << "the design width at the new DPI";
    for (const std::wstring& problem : layout_problems(dialog.hwnd()))
        ADD_FAILURE() << testing::PrintToString(problem);
    screenshot(dialog.hwnd(), L"frmError-moved-to-" + std::to_wstring(other));
}

} // namespace
} // namespace tarquel
