// Sending the report by e-mail: through a MAPI session (a recording test object registered as
// "MAPI.Session"), and through a "mailto:" link opened by a registered test handler.
#include "dialogs/frmError.h"
#include "dialogs/mail_address.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/support/fake_mapi_session.h"
#include "tests/support/fixed_platform.h"
#include "tests/support/mailto_handler.h"
#include "tests/support/recorded_message_boxes.h"
#include "transport/form_encoding.h"
#include "winservices/ansi.h"
#include "winservices/dates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace tarquel {
namespace {

using namespace test;
using arguments = std::vector<std::pair<std::wstring, std::wstring>>;

constexpr wchar_t nt_profiles[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
constexpr HRESULT logon_failed = static_cast<HRESULT>(0x80040111);

class SendEmail : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        error.ErrorText = L"<ErrorReport>\r\n  <Number>11</Number>\r\n</ErrorReport>";
    }
    void TearDown() override { ::CoUninitialize(); }

    void load() {
        dialog.Error = &error;
        dialog.load();
        dialog.Initialize();
    }

    std::wstring subject() const { return L"Error Report " + long_date(local_now()); }
    std::wstring text() const {
        return L"---- Start Error Details (Please do not edit this part) ---\r\n" +
               error.ErrorText + L"\r\n--- End error details ---";
    }
    std::wstring window_number() const {
        return std::to_wstring(reinterpret_cast<INT_PTR>(dialog.hwnd()));
    }

    application_settings settings{{{L"DefaultSupportAddress", L"support@acme.example"}}};
    ErrorRecord error = typical_error();
    frmError dialog;
};

// Where the test handler writes the link it was given.
struct recorded_link {
    recorded_link()
        : file(beside_this_program(L"opened-link.txt")),
          handler(L"\"" + beside_this_program(L"record_link.exe") + L"\" \"" + file +
                  L"\" \"%1\"") {
        ::DeleteFileW(file.c_str());
    }
    ~recorded_link() { ::DeleteFileW(file.c_str()); }
    // The link, once the handler has written it; empty when it never does.
    std::string wait() const {
        for (int tries = 0; tries < 300; ++tries) {
            if (FILE* in = _wfopen(file.c_str(), L"rb")) {
                std::string text;
                char buffer[4096];
                for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
                    text.append(buffer, got);
                std::fclose(in);
                return text;
            }
            ::Sleep(50);
        }
        return {};
    }
    std::wstring file;
    mailto_handler handler;
};

// The calls one for one; the caller asserts first that their number is the expected one.
void expect_calls(const std::vector<mapi_call>& expected, const fake_mapi_session& mapi,
                  call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "the calls compared here");
    for (std::size_t i = 0; i < std::min(expected.size(), mapi.calls.size()); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i);
        EXPECT_EQ(expected[i].member, mapi.calls[i].member);
        EXPECT_EQ(expected[i].arguments, mapi.calls[i].arguments);
    }
}

std::string expected_link(const std::string& address) {
    // The date is the day's; its escaping is EncodeString's own test.
    return "mailto:" + address + "?subject=Error%20Report%20" +
           to_ansi(EncodeString(long_date(local_now()))) +
           "&Body=%2D%2D%2D%2D%20Start%20Error%20Details%20%2D%2D%2D%0D%0AThe%20error%20details%20"
           "have%20been%20automatically%20copied%20to%20the%20Windows%20Clipboard%2C%20you%20will"
           "%20need%20to%20manually%20Paste%20them%20into%20here%2E%0D%0A%2D%2D%2D%20End%20error"
           "%20details%20%2D%2D%2D";
}

TEST_F(SendEmail, ThroughTheMainDialogWithAMapiSession) {
    fake_mapi_session mapi;
    recorded_message_boxes boxes;
    load();
    while_shown(
        dialog, [&] { dialog.show_modal(); },
        [&](HWND window) {
            click(control_with_text(window, L"Send Error Report...").handle);
            const HWND send = wait_for_window(L"Send Error Report", 15000);
            ASSERT_NE(nullptr, send);
            click(control_with_text(send, L"Send").handle);
            EXPECT_TRUE(wait_until_closed(send, 15000));
            // The sent view, then Close without a question.
            for (int tries = 0; tries < 300 && !dialog.pDiagnosisSent; ++tries)
                ::Sleep(20);
            screenshot(window, L"frmError-after-email");
            click(control_with_text(window, L"Close").handle);
        });
    const std::vector<mapi_call> expected = {
        {L"Session.Logon", arguments{{L"ShowDialog", L"False"}, {L"NewSession", L"False"}}},
        {L"Session.Outbox", {}},
        {L"Outbox.Messages", {}},
        {L"Messages.Add", arguments{{L"Subject", subject()}, {L"Text", text()}}},
        {L"Message.Recipients", {}},
        {L"Recipients.Add", arguments{{L"Name", L"support@acme.example"}}},
        {L"Message.Send", arguments{{L"ShowDialog", L"True"}}},
        {L"Session.Logoff", {}},
    };
    ASSERT_EQ(expected.size(), mapi.calls.size());
    expect_calls(expected, mapi);
    EXPECT_EQ(0, mapi.live_objects) << "the session's objects are all released";
    EXPECT_EQ(L"", error.Action);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SendEmail, LogonFailureIsRecoveredWithTheDefaultProfiles) {
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, nt_profiles);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, nt_profiles, L"DefaultProfile",
                         L"Machine profile", 1);
    registry.CreateNewKey(HKEY_CURRENT_USER_ROOT, nt_profiles);
    registry.SetKeyValue(HKEY_CURRENT_USER_ROOT, nt_profiles, L"DefaultProfile", L"User profile",
                         1);
    const struct {
        const char* row;
        std::deque<HRESULT> logons;
        std::vector<arguments> logon_arguments;
    } rows[] = {
        {"the machine's default profile works", {logon_failed, 0}, {}},
        {"then the user's default profile", {logon_failed, E_FAIL, 0}, {}},
        {"both fail: composing goes on", {logon_failed, E_FAIL, E_FAIL}, {}},
    };
    load();
    const arguments first{{L"ShowDialog", L"False"}, {L"NewSession", L"False"}};
    const arguments machine{{L"profilename", L"Machine profile"},
                            {L"parentwindow", window_number()},
                            {L"ShowDialog", L"False"},
                            {L"NewSession", L"False"}};
    const arguments user{{L"profilename", L"User profile"}, {L"parentwindow", window_number()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        recorded_message_boxes boxes;
        fake_mapi_session mapi;
        mapi.failures[L"Session.Logon"] = row.logons;
        dialog.pDiagnosisSent = false;
        dialog.SendEmail();
        std::vector<mapi_call> expected{{L"Session.Logon", first}, {L"Session.Logon", machine}};
        if (row.logons.size() > 2)
            expected.push_back({L"Session.Logon", user});
        for (const wchar_t* member : {L"Session.Outbox", L"Outbox.Messages"})
            expected.push_back({member, {}});
        expected.push_back(
            {L"Messages.Add", arguments{{L"Subject", subject()}, {L"Text", text()}}});
        expected.push_back({L"Message.Recipients", {}});
        expected.push_back({L"Recipients.Add", arguments{{L"Name", L"support@acme.example"}}});
        expected.push_back({L"Message.Send", arguments{{L"ShowDialog", L"True"}}});
        expected.push_back({L"Session.Logoff", {}});
        ASSERT_EQ(expected.size(), mapi.calls.size());
        expect_calls(expected, mapi);
        EXPECT_TRUE(dialog.pDiagnosisSent);
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(0, mapi.live_objects);
    }
    registry.DeleteValue(HKEY_LOCAL_MACHINE_ROOT, nt_profiles, L"DefaultProfile");
    registry.DeleteValue(HKEY_CURRENT_USER_ROOT, nt_profiles, L"DefaultProfile");
}

TEST_F(SendEmail, LogonRecoveryOfEachPlatformFamily) {
    constexpr wchar_t family_profiles[] =
        L"Software\\Microsoft\\Windows Messaging Subsystem\\Profiles";
    Registry& registry = modMain().registry();
    registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, family_profiles);
    registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, family_profiles, L"DefaultProfile",
                         L"Family profile", 1);
    load();
    const arguments first{{L"ShowDialog", L"False"}, {L"NewSession", L"False"}};
    const struct {
        const char* row;
        std::uint32_t platform_id;
        std::vector<mapi_call> calls;
        std::vector<std::wstring> boxes;
    } rows[] = {
        {"the Windows 95 family reads its own profiles key",
         VER_PLATFORM_WIN32_WINDOWS,
         {{L"Session.Logon", first},
          {L"Session.Logon", arguments{{L"profilename", L"Family profile"},
                                       {L"parentwindow", window_number()},
                                       {L"ShowDialog", L"False"},
                                       {L"NewSession", L"False"}}}},
         {}},
        {"Win32s has no messaging to log onto",
         VER_PLATFORM_WIN32s,
         {{L"Session.Logon", first}},
         {L"Unidentified operating system, unable to log onto messaging."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        fixed_platform machine;
        machine.answer.platform_id = row.platform_id;
        const scoped_platform fixed(machine);
        recorded_message_boxes boxes;
        fake_mapi_session mapi;
        mapi.failures[L"Session.Logon"] = {logon_failed, 0};
        dialog.SendEmail();
        ASSERT_LE(row.calls.size(), mapi.calls.size());
        mapi.calls.resize(row.calls.size());
        ASSERT_EQ(row.calls.size(), mapi.calls.size());
        expect_calls(row.calls, mapi);
        ASSERT_EQ(row.boxes.size(), boxes.shown.size());
        for (std::size_t i = 0; i < row.boxes.size(); ++i)
            EXPECT_EQ(row.boxes[i], boxes.shown[i].text);
        EXPECT_EQ(0, mapi.live_objects);
    }
    registry.DeleteValue(HKEY_LOCAL_MACHINE_ROOT, family_profiles, L"DefaultProfile");
}

TEST_F(SendEmail, AFailingSendFallsBackToTheMailtoLink) {
    fake_mapi_session mapi;
    mapi.failures[L"Message.Send"] = {E_FAIL};
    recorded_link link;
    recorded_message_boxes boxes;
    load();
    dialog.SendEmail();
    EXPECT_EQ(expected_link("support@acme.example"), link.wait());
    EXPECT_TRUE(dialog.pDiagnosisSent);
    EXPECT_TRUE(dialog(L"fraView", 2).visible());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(0, mapi.live_objects);
}

TEST_F(SendEmail, WithoutMessagingTheLinkIsOpenedAndTheAddressCannotChangeIt) {
    const struct {
        const char* row;
        const wchar_t* address;
        std::string in_link;
    } rows[] = {
        {"plain address", L"support@acme.example", "support@acme.example"},
        {"no address: subject follows mailto: directly", L"", ""},
        {"an address that tries to add fields and break out of quotes",
         L"a@b.example?cc=x@y&body=z\\\" /c calc",
         "a@b.example%3Fcc%3Dx@y%26body%3Dz%5C%22%20%2Fc%20calc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        application_settings address({{L"DefaultSupportAddress", row.address}});
        recorded_link link;
        recorded_message_boxes boxes;
        frmError fresh;
        fresh.Error = &error;
        fresh.load();
        fresh.Initialize();
        fresh.SendEmail();
        EXPECT_EQ(expected_link(row.in_link), link.wait());
        EXPECT_TRUE(fresh.pDiagnosisSent);
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST_F(SendEmail, AnEmailProgramThatCannotStartLeavesTheDialogAsItWas) {
    const mailto_handler missing(L"\"C:\\no\\such\\mailer.exe\" \"%1\"");
    recorded_message_boxes boxes;
    load();
    dialog.SendEmail();
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(L"Unable to automatically start email application software.", boxes.shown[0].text);
    EXPECT_EQ(48u, boxes.shown[0].flags);
    EXPECT_EQ(L"Send Email", boxes.shown[0].title);
    EXPECT_FALSE(dialog.pDiagnosisSent);
    EXPECT_TRUE(dialog(L"fraView", 0).visible());
    EXPECT_FALSE(dialog(L"fraView", 2).visible());
    EXPECT_EQ(L"&Don't Send", dialog(L"cmdDontSend").caption());
}

} // namespace
} // namespace tarquel
