// The main dialog's diagnosis loop against the local diagnosis site: Refresh, the connection-error
// and proxy windows between attempts, and the diagnosis and its action at the end.
#include "dialogs/frmError.h"

#include "core/proxy_store.h"
#include "core/settings_keys.h"
#include "diagnosis/frmConnectError.h"
#include "diagnosis/proxy_settings.h"
#include "tests/diagnosis/diagnosis_windows.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// Prepares a loaded and initialized main dialog for each test. The tests set WebHelpURL only after
// that, so they rely on the dialog reading the address through its Error pointer when Refresh is
// clicked.
class DiagnosisLoop : public DiagnosisWindows {
  protected:
    void SetUp() override {
        // The base fixture is set up first, because the steps below build on it.
        DiagnosisWindows::SetUp();
        prepare_session();
        error.ManufacturerName = L"Acme Software";
        dialog.Error = &error;
        dialog.load();
        dialog.AlreadyReported(true);
        dialog.Initialize();
    }

    // Refresh in the main dialog, then `drive` the windows that follow.
    template <typename Drive> void refresh(Drive&& drive) {
        // The drive callback runs on the second thread and must leave the main window closed or
        // closing; otherwise while_shown reports it as still open after 15 seconds.
        while_shown(
            dialog, [&] { dialog.show_modal(); },
            [&](HWND window) {
                click(control_with_text(window, L"Refresh").handle);
                drive(window);
            });
    }

    // Declared before the dialog, so it is destroyed after it and still answers while the dialog
    // exists.
    local_http_server server;
    frmError dialog;
};

TEST_F(DiagnosisLoop, RetryAfterAFailureThenTheDiagnosisAndItsAction) {
    // Two replies are scripted under one name: the first attempt meets the 503, and the attempt
    // after Retry gets the example reply.
    server.script(L"loop", "status: 503\n", "", 1);
    server.script(L"loop", "", example_reply());
    error.WebHelpURL = server.url(L"diagnose?script=loop");
    answered_message_boxes boxes({{L"Retry?", IDNO}});
    std::vector<std::wstring> failure;
    refresh([&](HWND) {
        const HWND connect = wait_for_window(L"Internet connection error", 15000);
        ASSERT_NE(nullptr, connect);
        // Copied while the window is up, as Retry closes it.
        failure = shown_texts(connect);
        screenshot(connect, L"frmConnectError");
        click(control_of(connect, L"Retry"));
        const HWND diagnosis = wait_for_window(L"Error Diagnosis", 15000);
        ASSERT_NE(nullptr, diagnosis);
        // The driver does nothing to the main window after this. The new diagnosis has to close
        // it, or while_shown fails.
        leave(diagnosis, way::close_box);
    });
    EXPECT_TRUE(shows(failure, L"503 Service Unavailable"));
    // The caption keeps its & here, although the controls are looked up without it.
    EXPECT_TRUE(shows(failure, L"&Proxy..."));
    EXPECT_TRUE(dialog.pDiagnosisSent);
    EXPECT_FALSE(dialog.loaded()) << "a new diagnosis closes the main dialog";
    ASSERT_EQ(1u, boxes.shown.size()) << "only the retry question";
    EXPECT_EQ(L"Retry?", boxes.shown[0].title);
    EXPECT_EQ(L"", error.Action) << "the reply's Retry, declined";
    // The stored file is the reply as received plus one line end.
    EXPECT_EQ(example_reply() + "\r\n", file_bytes(stored));
}

// The two ways out of the connection window differ: the close box starts another attempt, while
// Escape gives up and leads to the mail question.
TEST_F(DiagnosisLoop, CancelAsksWhetherToSendMailAndTheCloseBoxRetries) {
    // The server does answer, but a reply with nothing more than an incident id counts as a failed
    // diagnosis and brings up the same window as a lost connection.
    server.script(L"incomplete", "", reply_lines({"incidentid:1"}));
    error.WebHelpURL = server.url(L"diagnose?script=incomplete");
    answered_message_boxes boxes({{L"Send mail", IDNO}, {L"Cancel", IDYES}});
    const std::size_t before = server.request_count();
    std::vector<std::wstring> failure;
    bool main_open = false;
    refresh([&](HWND window) {
        HWND connect = wait_for_window(L"Internet connection error", 15000);
        ASSERT_NE(nullptr, connect);
        failure = shown_texts(connect);
        leave(connect, way::close_box);
        // Both connection windows have the same title, so the first must be gone before the next
        // wait, which could otherwise find it again.
        EXPECT_TRUE(wait_until_closed(connect, 15000));
        connect = wait_for_window(L"Internet connection error", 15000);
        ASSERT_NE(nullptr, connect) << "the close box tried again";
        leave(connect, way::escape);
        EXPECT_TRUE(wait_until_closed(connect, 15000));
        ::Sleep(300);
        // Read after a short pause, so that a main window about to close would have had time to
        // disappear.
        main_open = ::IsWindowVisible(window) != FALSE;
        click(control_with_text(window, L"Close").handle);
    });
    EXPECT_TRUE(shows(
        failure,
        L"An error occured contacting the support web site for diagnosis information.  Please "
        L"check "
        L"your internet and proxy settings and if you need to connect manually please do so now."));
    // One request comes from Refresh and one from the close box; Escape sends none.
    EXPECT_EQ(before + 2, server.request_count());
    EXPECT_TRUE(main_open) << "a failed diagnosis never closes the main dialog";
    // Only the first box is fixed. Closing the main dialog may add its own question, for which the
    // Cancel answer is supplied.
    ASSERT_LE(1u, boxes.shown.size());
    EXPECT_EQ(L"Send mail", boxes.shown[0].title);
    EXPECT_EQ(L"Unable to automatically diagnose this error.\r\rWould you like send email this "
              L"diagnosis to Acme Software?",
              boxes.shown[0].text);
    EXPECT_EQ(static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION), boxes.shown[0].flags);
}

TEST_F(DiagnosisLoop, AProxyChosenBetweenAttemptsCarriesTheRetry) {
    server.script(L"proxied", "", example_reply());
    // Names under .invalid never resolve, so the first attempt fails at the name lookup and a
    // request can reach the local server only through the proxy chosen below.
    error.WebHelpURL = L"http://diagnosis.invalid/diagnose?script=proxied";
    answered_message_boxes boxes({{L"Retry?", IDYES}});
    const std::size_t before = server.request_count();
    std::vector<std::wstring> failure;
    refresh([&](HWND) {
        const HWND connect = wait_for_window(L"Internet connection error", 15000);
        ASSERT_NE(nullptr, connect);
        failure = shown_texts(connect);
        click(control_of(connect, L"Proxy..."));
        const HWND proxy = wait_for_window(L"Proxy Settings", 15000);
        ASSERT_NE(nullptr, proxy);
        click(control_of(proxy, L"Use these custom settings"));
        click(control_of(proxy, L"Use a proxy server"));
        ::SendMessageW(box_after(proxy, L"&Server:"), WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(L"127.0.0.1"));
        ::SendMessageW(box_after(proxy, L"&Port:"), WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(server.port().c_str()));
        click(control_of(proxy, L"OK"));
        EXPECT_TRUE(wait_until_closed(proxy, 15000));
        EXPECT_TRUE(::IsWindowVisible(connect)) << "waits for Retry or Cancel";
        click(control_of(connect, L"Retry"));
        const HWND diagnosis = wait_for_window(L"Error Diagnosis", 15000);
        ASSERT_NE(nullptr, diagnosis);
        leave(diagnosis, way::enter);
    });
    EXPECT_TRUE(shows(failure, L"The server name could not be resolved."));
    // Just one request is expected, since the first attempt never got as far as a server.
    const std::string request = server.only_request_since(before);
    // The request line carries the full address, as a client sends it to an HTTP proxy; a direct
    // request would have the path alone.
    EXPECT_EQ("POST http://diagnosis.invalid:80/diagnose?script=proxied HTTP/1.0",
              request_line(request));
    // Digits are escaped in these items, so %30 is port 0, the value from before the proxy was
    // entered.
    EXPECT_NE(std::string::npos, request_body(request).find("&ProxyPort=%30&UseProxy=False&"))
        << "the items keep the first attempt's values";
    EXPECT_EQ(L"Retry", error.Action) << "the reply's action, and Yes to the retry question";
    // The choice made in the window is also saved under the user's own settings, not just used for
    // this retry.
    EXPECT_EQ(L"True", modMain().registry().GetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key,
                                                        L"CustomSettings"));
    // That saved choice would outlast the test, so it is reset for the tests that follow.
    store_proxy_choice({});
}

} // namespace
} // namespace tarquel
