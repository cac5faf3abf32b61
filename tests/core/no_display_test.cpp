// The entry where no window can be made: a Wine server started without a display stands in for a
// service without a desktop, or a process that has used up its window objects. These tests run
// only there (no_display_test.sh); they check first that windows really cannot be made.
#include "tests/core/fault_support.h"
#include "tests/support/recorded_events.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

class NoDisplay : public testing::Test {
  protected:
    void SetUp() override {
        const HWND window = ::CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0,
                                              100, 100, nullptr, nullptr, nullptr, nullptr);
        if (window)
            ::DestroyWindow(window);
        ASSERT_EQ(nullptr, window)
            << "a window could be made: this is no test of a missing desktop";
        ::DeleteFileW(log.c_str());
        application.setting(L"LogFile", log);
        application.setting(L"EventSource", L"FaultSuite");
    }
    void TearDown() override { ::DeleteFileW(log.c_str()); }

    void expect_report_logged() {
        const std::wstring report = application.read(&_Error::get_ErrorText);
        EXPECT_NE(std::wstring::npos, report.find(L"<Description>Division by zero</Description>"));
        EXPECT_EQ(ansi_of(report) + "\r\n", file_bytes(log));
    }

    const std::wstring log = temp_folder() + L"tarquel_no_display.log";
    faulty_application application{L"FaultSuite"};
};

TEST_F(NoDisplay, AnUnattendedCallCompletesAndLogsItsReport) {
    const struct {
        const char* name;
        const wchar_t* web_help_url;
    } rows[] = {
        {"no diagnosis site: no dialog is needed", L""},
        {"a diagnosis site: the dialog it needs cannot be made", L"http://127.0.0.1:9/diagnose"}};
    application.setting(L"Unattended", L"True");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        application.setting(L"WebHelpURL", row.web_help_url);
        ::DeleteFileW(log.c_str());
        recorded_events events;
        EXPECT_EQ(S_OK, application.handle());
        EXPECT_EQ(L"Cancel", application.read(&_Error::get_Action));
        expect_report_logged();
        const std::size_t expected_events = *row.web_help_url ? 2 : 1;
        ASSERT_EQ(expected_events, events.reported.size());
        if (expected_events == 2) {
            EXPECT_EQ(0u, events.reported[1].strings.at(0).find("Application Error\r\n"));
        }
    }
    modMain().DiagnosisSession.reset();
}

TEST_F(NoDisplay, AnInteractiveCallLogsItsReportBeforeItFails) {
    recorded_events events;
    EXPECT_EQ(static_cast<HRESULT>(0x800AFFFF), application.handle());
    expect_report_logged();
    ASSERT_EQ(2u, events.reported.size()) << "the error, then the box that could not be shown";
    EXPECT_EQ(0u, events.reported[1].strings.at(0).find("Application Error\r\n"));
}

} // namespace
} // namespace tarquel
