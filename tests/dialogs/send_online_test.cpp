// A user who meets an error for the first time and sends it to the producer's site from the
// dialogs, where the producer offers the online diagnosis: what was typed goes with the request,
// the diagnosis is shown, and the next error offers the notification without anybody writing
// the user's address into the registry.
#include "core/error_entry.h"
#include "core/error_lifecycle.h"
#include "core/settings_keys.h"
#include "diagnosis/unsent_reports.h"
#include "dialogs/create_error_dialog.h"
#include "tests/diagnosis/diagnosis_windows.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

constexpr wchar_t notification_offer[] =
    L"Request &notification when error is resolved (click here)";

struct what_was_seen {
    std::vector<std::wstring> send_report; // the send-report window as it opened
    std::vector<std::wstring> diagnosis;
    bool online_selected = false;
};

// Runs the entry for `details` as an application's trap does (a new Error object first): Send
// Error Report..., the contact fields given `typed` where not null, Send, and Close in the
// diagnosis window.
what_was_seen send_online(const ErrorDetails& details, const wchar_t* name, const wchar_t* address,
                          const wchar_t* notes) {
    what_was_seen seen;
    initialize_error();
    ErrorRecord record;
    std::thread driver([&] {
        const HWND window = wait_for_window(L"Unexpected Error", 30000);
        ASSERT_NE(nullptr, window);
        click(control_of(window, L"Send Error Report..."));
        const HWND send = wait_for_window(L"Send Error Report", 15000);
        ASSERT_NE(nullptr, send);
        seen.send_report = shown_texts(send);
        const auto controls = list_controls(send);
        const control_info* online = find_control(controls, L"Online Diagnosis");
        seen.online_selected = online && online->visible && online->enabled && online->checked;
        for (const auto& [label, text] :
             {std::pair{L"Your &name:", name}, std::pair{L"E&mail Address:", address},
              std::pair{L"Please provide as much &information as you "
                        L"can detailing the events leading to this "
                        L"error:",
                        notes}})
            if (text)
                ::SendMessageW(box_after(send, label), WM_SETTEXT, 0,
                               reinterpret_cast<LPARAM>(text));
        click(control_of(send, L"Send"));
        const HWND diagnosis = wait_for_window(L"Error Diagnosis", 30000);
        ASSERT_NE(nullptr, diagnosis);
        seen.diagnosis = shown_texts(diagnosis);
        leave(diagnosis, way::enter);
        EXPECT_TRUE(wait_until_closed(window, 15000)) << "a new diagnosis closes the dialog";
    });
    ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended);
    driver.join();
    EXPECT_EQ(L"", record.Action);
    return seen;
}

TEST(SendOnline, WhatTheUserTypedGoesWithTheRequestAndTheNextErrorOffersTheNotification) {
    local_http_server server;
    // Known to the site, nothing more: the diagnosis offers the notification when it has an
    // address to notify.
    server.script(L"online", "",
                  reply_lines({"<!-- error response", "incidentid:77", "end error response -->",
                               "<!-- start detail page -->", "<html>Under investigation</html>"}));
    application_settings settings({{L"WebHelpURL", server.url(L"diagnose?script=online")},
                                   {L"NotificationURL", L"http://site.example/notify"},
                                   {L"ManufacturerName", L"Acme Software"},
                                   {L"OfferOnlineDiagnosis", L"true"}});
    Registry& registry = modMain().registry();
    for (const wchar_t* value : {L"FullName", L"EmailAddress"})
        registry.DeleteValue(HKEY_CURRENT_USER_ROOT, user_settings_key, value);
    reset_user_state();
    recorded_message_boxes boxes(IDYES);
    ErrorDetails first = typical_details();
    ErrorDetails next = typical_details();
    next.LineNumber = 130;
    const std::wstring stored[] = {
        fresh_stored_file(typical_details_signature),
        fresh_stored_file(L"DialogTests_1.2.0_modPrint_PrintAll_130_11")};

    const std::size_t before = server.request_count();
    const what_was_seen met =
        send_online(first, L"Ann Smith", L"ann@acme.example", L"Printed twice");
    EXPECT_TRUE(met.online_selected);
    const std::string body = request_body(server.only_request_since(before));
    EXPECT_NE(std::string::npos, body.find("&UserFullName=Ann%20Smith&UserEmailAddress=ann%40acme"
                                           "%2Eexample&UserNotes=Printed%20twice&"))
        << body.substr(body.find("&UserFullName"));
    EXPECT_TRUE(shows(met.diagnosis, L"The error details have now been logged with Acme "
                                     L"Software.  The error diagnosis is described below."));
    EXPECT_TRUE(shows(met.diagnosis, notification_offer));
    EXPECT_EQ(L"Ann Smith",
              registry.GetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"FullName"));
    EXPECT_EQ(L"ann@acme.example",
              registry.GetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, L"EmailAddress"));

    // The next error, as in the application's next run: the library starts without the contact
    // details, the new Error object loads what the user gave, and nobody types anything.
    reset_user_state();
    const what_was_seen again = send_online(next, nullptr, nullptr, nullptr);
    EXPECT_TRUE(shows(again.send_report, L"Ann Smith"));
    EXPECT_TRUE(shows(again.send_report, L"ann@acme.example"));
    const std::string next_body = request_body(server.only_request_since(before + 1));
    EXPECT_NE(std::string::npos,
              next_body.find("&UserEmailAddress=ann%40acme%2Eexample&UserNotes=&"));
    EXPECT_TRUE(shows(again.diagnosis, notification_offer));
    EXPECT_TRUE(boxes.shown.empty()) << "no question on the way";

    for (const std::wstring& file : stored)
        ::DeleteFileW(file.c_str());
    reset_user_state();
    modMain().DiagnosisSession.set(nullptr);
}

} // namespace
} // namespace tarquel
