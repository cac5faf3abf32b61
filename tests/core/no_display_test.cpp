// The entry where no window can be made: a Wine server started without a display stands in for a
// service without a desktop, or a process that has used up its window objects. These tests run
// only there (no_display_test.sh); they check first that windows really cannot be made.
#include "core/report_folder.h"
#include "tests/core/fault_support.h"
#include "tests/support/local_http_server.h"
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

    void expect_report_logged(call_site at = {}) {
        const testing::ScopedTrace trace(at.file, at.line, "called here");
        const std::wstring report = application.read(&_Error::get_ErrorText);
        EXPECT_NE(std::wstring::npos, report.find(L"<Description>Division by zero</Description>"));
        EXPECT_EQ(ansi_of(report) + "\r\n", file_bytes(log));
    }

    const std::wstring log = temp_folder() + L"tarquel_no_display.log";
    faulty_application application{L"FaultSuite"};
};

// Unattended use needs no window: the diagnosis runs without the dialog that cannot be made, with
// the request, time-out and stored diagnosis it has anywhere, and nothing false is written down.
TEST_F(NoDisplay, AnUnattendedCallCompletesAndLogsItsReport) {
    local_http_server server;
    const std::string reply = "incidentid:7\r\naction:Later\r\nend error response -->\r\n";
    server.script(L"no-display", "", reply);
    const std::wstring site = server.url(L"diagnose?script=no-display");
    // The signature of the error the application meets.
    const std::wstring stored = GetReportFilename(L"FaultSuite_1.2.0_modPrint_PrintAll_120_11");
    ::DeleteFileW(stored.c_str());
    const struct {
        const char* name;
        std::wstring web_help_url;
        const char* refresh; // the request's IsRefresh; none without a site
    } rows[] = {{"no diagnosis site: no dialog is needed", L"", nullptr},
                {"a diagnosis site: the diagnosis runs without the dialog", site, "False"},
                {"met again: the stored diagnosis is read, a refresh is asked", site, "True"}};
    application.setting(L"Unattended", L"True");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        application.setting(L"WebHelpURL", row.web_help_url);
        ::DeleteFileW(log.c_str());
        const std::size_t before = server.request_count();
        recorded_events events;
        EXPECT_EQ(S_OK, application.handle());
        EXPECT_EQ(L"Cancel", application.read(&_Error::get_Action));
        expect_report_logged();
        ASSERT_EQ(1u, events.reported.size()) << "the report's own event, nothing else";
        EXPECT_EQ("\r\n" + ansi_of(application.read(&_Error::get_ErrorText)),
                  events.reported[0].strings.at(0));
        if (!row.refresh) {
            EXPECT_EQ(before, server.request_count());
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(stored)));
            continue;
        }
        const std::string request = server.only_request_since(before);
        EXPECT_EQ("POST /diagnose?script=no-display HTTP/1.0", request_line(request));
        const std::string body = request_body(request);
        EXPECT_EQ(0u, body.find("ProjectName=FaultSuite&"));
        const std::string tail = std::string("&IsRefresh=") + row.refresh;
        ASSERT_GE(body.size(), tail.size());
        EXPECT_EQ(tail, body.substr(body.size() - tail.size()));
        EXPECT_EQ(60, modMain().DiagnosisSession.get()->transfer.TimeOut());
        EXPECT_EQ(reply + "\r\n", file_bytes(stored));
    }
    ::DeleteFileW(stored.c_str());
    modMain().DiagnosisSession.set(nullptr);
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
