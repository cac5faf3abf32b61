// The exchange with the diagnosis site: the request items, retries, the reply's effects and the
// stored diagnosis, against the local site that the test wrapper starts.
#include "diagnosis/frmDiagnosis.h"
#include "tests/diagnosis/diagnosis_test_support.h"
#include "tests/support/recorded_message_boxes.h"
#include "transport/form_encoding.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// Drives the diagnosis exchange end to end against a local HTTP server and checks three results:
// the request as it arrived, what the form or error record then holds, and the bytes of the stored
// file. SetUp resets the shared state, prepares a session and aims the error at a scripted reply.
// Tests then either load a frmDiagnosis and call Diagnose, or go through ErrorHandlerEx with the
// unattended diagnosis. Both ways share the session kept in modMain(), which outlives each form,
// so a test that needs the entry to start without one clears it first.
class DiagnoseTest : public testing::Test {
  protected:
    void SetUp() override {
        reset_user_state();
        prepare_session();
        error.WebHelpURL = server.url(L"diagnose?script=example");
        stored = fresh_stored_file(typical_error_signature);
        server.script(L"example", "", example_reply());
    }
    void TearDown() override {
        // The session hangs on modMain(), not on the fixture, so one left here would carry its
        // kept request items into the next test.
        modMain().DiagnosisSession.set(nullptr);
        reset_user_state();
        ::DeleteFileW(stored.c_str());
    }

    // Declared first, so it is built before the members below and destroyed after them; SetUp
    // needs it running to form the address.
    local_http_server server;
    application_settings settings{{L"OfferRetry", L"True"}};
    ErrorRecord error = typical_error();
    std::wstring stored;
};

TEST_F(DiagnoseTest, TheEntryPostsItemsOneToTwentyTwoAndStoresTheCompleteReply) {
    // Drops the session SetUp prepared, so the one read back further down must have been made by
    // the entry itself.
    modMain().DiagnosisSession.set(nullptr);
    // Language is German here on purpose: the English header expected below then cannot have come
    // from this setting.
    application_settings entry_settings({{L"WebHelpURL", server.url(L"diagnose?script=entry")},
                                         {L"Unattended", L"True"},
                                         {L"ManufacturerName", L"Acme Software"},
                                         {L"Language", L"de"}});
    server.script(L"entry", "", example_reply());
    MainModule& state = modMain();
    state.ContactFullName = L"Ann Smith";
    state.ContactEmailAddress = L"ann@example.com";
    state.ContactNotes = L"It crashed.\r\nTwice.";
    ErrorRecord record;
    const ErrorDetails details = typical_details();
    const std::wstring file = fresh_stored_file(typical_details_signature);
    const std::size_t before = server.request_count();
    ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended);

    // The same reply gives a form the action Retry, as the header test shows; the unattended entry
    // still hands the host Cancel.
    EXPECT_EQ(L"Cancel", record.Action);
    EXPECT_TRUE(record.NewDiagnosis);
    const std::string request = server.only_request_since(before);
    EXPECT_EQ("POST /diagnose?script=entry HTTP/1.0", request_line(request));
    // Unattended, nobody sees a dialog: what it would have said is written down in English.
    EXPECT_TRUE(has_header(request, "Accept-Language: en"));
    const std::string body = request_body(request);
    const std::vector<std::wstring>& items = state.DiagnosisSession.get()->request.PostItems();
    // Must stop the test on a mismatch, because the loop below uses the item index on names and
    // would run past its 22 entries.
    ASSERT_EQ(22u, items.size());
    const wchar_t* const names[] = {L"ProjectName",
                                    L"ProjectVersion",
                                    L"Module",
                                    L"Routine",
                                    L"LineNumber",
                                    L"ErrorNumber",
                                    L"ErrorDescription",
                                    L"Context",
                                    L"DLLVersions",
                                    L"OS_Name",
                                    L"OS_Version",
                                    L"OS_Build",
                                    L"UserLoginName",
                                    L"XML",
                                    L"UserFullName",
                                    L"UserEmailAddress",
                                    L"UserNotes",
                                    L"ProxyServer",
                                    L"ProxyPort",
                                    L"UseProxy",
                                    L"CustomProxySettings",
                                    L"IsRefresh"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i + 1);
        // Each item is "Name:value", and the text up to its first colon is compared. In an item
        // without a colon, npos + 1 wraps to 0, the prefix is empty and the check fails.
        EXPECT_EQ(std::wstring(names[i]) + L":", items[i].substr(0, items[i].find(L':') + 1));
    }
    // Ties the bytes sent to the items the session keeps. Both sides go through EncodeString, so a
    // mistake in the encoding itself would cancel out here; the literal texts below are what pin
    // it.
    EXPECT_EQ(wide(body), form_body(items, EncodeString));
    // Letters stay as they are while digits and punctuation become percent codes: "@" gives %40,
    // "." gives %2E, CR LF gives %0D%0A and port 0 gives %30. An empty value still sends its name,
    // as in "ProxyServer=".
    const std::string tail = "&UserFullName=Ann%20Smith&UserEmailAddress=ann%40example%2Ecom&"
                             "UserNotes=It%20crashed%2E%0D%0ATwice%2E&ProxyServer=&ProxyPort=%30&"
                             "UseProxy=False&CustomProxySettings=False&IsRefresh=False";
    // With a shorter body the subtraction below would wrap round and substr would throw instead of
    // reporting a plain failure.
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(tail, body.substr(body.size() - tail.size()));
    // Position 0 means the body starts with this text; version 1.2.0 appears as %31%2E%32%2E%30.
    EXPECT_EQ(0u, body.find("ProjectName=DialogTests&ProjectVersion=%31%2E%32%2E%30&"));
    EXPECT_EQ(example_reply() + "\r\n", file_bytes(file)) << "the whole reply, then CR LF";
    ::DeleteFileW(file.c_str());
}

// A listener set on the session's HTTP client hears the fetch's steps and the exchange's own, in
// the order they happen; without one the exchange runs as before.
TEST_F(DiagnoseTest, TheStepsOfAnExchangeAreToldToItsListener) {
    // Copies each step's text, so the list does not depend on how long the caller's pointer stays
    // valid.
    struct recording final : step_trace {
        void step_ended(const wchar_t* step) noexcept override { steps.emplace_back(step); }
        std::vector<std::wstring> steps;
    } listener;
    const std::shared_ptr<diagnosis_session> session = modMain().DiagnosisSession.get();
    // The session is given a plain pointer to a local object, so the listener has to be taken off
    // again before this test returns; TearDown releases the session only after that.
    session->transfer.trace(&listener);
    {
        frmDiagnosis diagnosis;
        diagnosis.load();
        ASSERT_TRUE(diagnosis.Diagnose(error));
    }
    session->transfer.trace(nullptr);
    // The whole list is compared, so a missing, added or reordered step fails. The connection is
    // closed before the reply is put to use, and OfferRetry is read ahead of the reply.
    const std::vector<std::wstring> expected{
        L"request items and proxy choice",
        L"session opened (InternetOpen, time-outs, proxies)",
        L"request opened (connect, request, headers, body encoded)",
        L"overall limit set",
        L"sent and answered (HttpSendRequest)",
        L"status line and headers checked",
        L"body read",
        L"body converted",
        L"session closed",
        L"header text",
        L"stored diagnosis's name (folder looked up and made)",
        L"OfferRetry read",
        L"reply read",
        L"stored diagnosis written",
        L"kept reports looked for"};
    EXPECT_EQ(expected, listener.steps);
    EXPECT_EQ(example_reply() + "\r\n", file_bytes(stored));

    // Emptied first, so that anything found after the second exchange must have come from it.
    listener.steps.clear();
    frmDiagnosis untraced;
    untraced.load();
    ASSERT_TRUE(untraced.Diagnose(error));
    EXPECT_TRUE(listener.steps.empty());
}

TEST_F(DiagnoseTest, ThePostNamesTheLanguageOfTheDialogsBesideItsUnchangedItems) {
    std::string english_body;
    // All five posts go through the one session from SetUp, with only its language changed between
    // them.
    for (const char* tag : {"en", "de", "pt-BR", "zh-CN", "ar"}) {
        SCOPED_TRACE(tag);
        modMain().DiagnosisSession.get()->request.language = tag;
        const std::size_t before = server.request_count();
        frmDiagnosis diagnosis;
        diagnosis.load();
        EXPECT_TRUE(diagnosis.Diagnose(error));
        const std::string request = server.only_request_since(before);
        EXPECT_TRUE(has_header(request, std::string("Accept-Language: ") + tag)) << request;
        // has_header alone would miss a header of an earlier language left beside the new one; the
        // count catches it.
        EXPECT_EQ(1u, occurrences(request, "Accept-Language:"));
        // The first pass, "en", supplies the body that the later languages are measured against.
        if (english_body.empty())
            english_body = request_body(request);
        EXPECT_EQ(english_body, request_body(request)) << "the same items in every language";
    }
}

TEST_F(DiagnoseTest, ARetryPostsTheItemsOfTheFirstAttemptOnce) {
    // The 500 reply serves one request, so the first attempt fails and the second gets the reply
    // scripted next.
    server.script(L"retry", "status: 500\n", "", 1);
    server.script(L"retry", "", example_reply());
    error.WebHelpURL = server.url(L"diagnose?script=retry");
    modMain().ContactFullName = L"Ann Smith";
    const std::size_t before = server.request_count();
    {
        // This form is gone before the second one is made, so only the session carries the items
        // from one attempt to the other.
        frmDiagnosis first;
        first.load();
        EXPECT_FALSE(first.Diagnose(error));
        EXPECT_EQ(L"500 Internal Server Error", first.LastError);
        EXPECT_EQ(L"Header Message", first(L"lblHeader").caption()) << "left as it was";
        EXPECT_FALSE(file_exists(stored));
    }
    // Changed between the attempts to show that the items are fixed at the first one: the retry
    // must still post Ann Smith.
    modMain().ContactFullName = L"Changed Later";
    proxy_choice proxy;
    proxy.ProxyPort = 8080; // reaches the connection, not the items
    modMain().ProxyChoice.set(proxy);
    frmDiagnosis second;
    second.load();
    EXPECT_TRUE(second.Diagnose(error));
    EXPECT_EQ(L"", second.LastError);
    // Requests are numbered from 1, so the two new ones are before + 1 and before + 2; both must
    // exist before they are read.
    ASSERT_EQ(before + 2, server.request_count());
    const std::string first_body = request_body(server.request(before + 1));
    const std::string second_body = request_body(server.request(before + 2));
    EXPECT_EQ(first_body, second_body);
    // A retry that added its items to the kept ones again would make this 2.
    EXPECT_EQ(1u, occurrences(second_body, "UserFullName="));
    EXPECT_NE(std::string::npos, second_body.find("UserFullName=Ann%20Smith&"));
    // %30 is the port 0 of the first attempt; 8080 would have been sent as %38%30%38%30.
    EXPECT_NE(std::string::npos, second_body.find("&ProxyPort=%30&"));
    EXPECT_EQ(16u, occurrences(second_body, "=") - occurrences(second_body, "%3D"));
    EXPECT_EQ(60, modMain().DiagnosisSession.get()->transfer.TimeOut());
    EXPECT_EQ(8080, modMain().DiagnosisSession.get()->transfer.ProxyPort())
        << "the proxy choice of this attempt";
}

// The header has up to two parts: a sentence that depends on IsRefresh and, after a blank line,
// the retry advice, present only when the setting is exactly "True".
TEST_F(DiagnoseTest, TheHeaderSaysWhereTheDiagnosisComesFrom) {
    const struct {
        const char* row;
        bool refresh;
        const wchar_t* offer_retry;
        std::wstring header;
    } rows[] = {
        {"new diagnosis, retry offered", false, L"True",
         L"The error details have now been logged with Acme Software.  The error diagnosis is "
         L"described below.\r\n\r\n"
         L"The recommended action for this error is to 'retry' the operation that failed.  When "
         L"you close this dialog box you will be given the option to do so."},
        {"refresh, retry offered", true, L"True",
         L"This diagnosis is current.\r\n\r\n"
         L"The recommended action for this error is to 'retry' the operation that failed.  When "
         L"you close this dialog box you will be given the option to do so."},
        {"retry setting not exactly True", false, L"true",
         L"The error details have now been logged with Acme Software.  The error diagnosis is "
         L"described below."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Takes the place of the fixture's "True" for this pass. It has to exist before Diagnose,
        // which reads OfferRetry during the exchange.
        application_settings retry({{L"OfferRetry", row.offer_retry}});
        // The error belongs to the fixture and is reused by each row, so the flag is set on every
        // pass, false included.
        error.IsRefresh = row.refresh;
        frmDiagnosis diagnosis;
        diagnosis.load();
        ASSERT_TRUE(diagnosis.Diagnose(error));
        EXPECT_EQ(row.header, diagnosis(L"lblHeader").caption());
        // The action comes from the reply, not from the setting: it is Retry even in the row whose
        // header leaves the advice out.
        EXPECT_EQ(L"Retry", diagnosis.Action);
        EXPECT_EQ(L"This error has been identified and fixed",
                  diagnosis(L"lblReportedBefore").caption());
        EXPECT_EQ(L"A fix is available", diagnosis(L"lblResolutionAvailable").caption());
        EXPECT_FALSE(diagnosis(L"lblFixAvailable").visible());
        EXPECT_FALSE(diagnosis(L"shpFixBullet").visible());
        // The tags hold what the links lead to: the stored file's path in the first, a web address
        // in the second. The third is unused and stays hidden.
        EXPECT_EQ(stored, diagnosis(L"lblAction", 0).tag());
        EXPECT_EQ(L"https://fix.example/42", diagnosis(L"lblAction", 1).tag());
        EXPECT_FALSE(diagnosis(L"lblAction", 2).visible());
        EXPECT_TRUE(diagnosis(L"lblActionHeader").visible());
    }
}

TEST_F(DiagnoseTest, AnIncompleteReplyStoresNothing) {
    // A reply is complete only if the end marker stands on a line of its own, closed by CR LF,
    // with no empty line ahead of it. In the fourth row the marker is there but comes after an
    // empty line; in the last, without CR LF, it never forms a separate line.
    const struct {
        const char* row;
        std::string body;
    } rows[] = {
        {"no end marker", reply_lines({"incidentid:1", "action:Retry"})},
        {"an empty body", ""},
        {"an empty first line", "\r\nend error response -->\r\n"},
        {"an empty line before the end marker", "incidentid:1\r\n\r\nend error response -->\r\n"},
        {"line feeds alone", "incidentid:1\nend error response -->\n"},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Each row gets its own script, incomplete1 to incomplete5, so a reply set up for one row
        // cannot answer another.
        const std::wstring name = L"incomplete" + std::to_wstring(++number);
        server.script(name, "", row.body);
        error.WebHelpURL = server.url(L"diagnose?script=" + name);
        frmDiagnosis diagnosis;
        diagnosis.load();
        EXPECT_FALSE(diagnosis.Diagnose(error));
        // The transfer itself worked, so there is no error text, unlike after a 500; the false
        // result is the only sign.
        EXPECT_EQ(L"", diagnosis.LastError);
        EXPECT_FALSE(file_exists(stored));
    }
}

TEST_F(DiagnoseTest, WithoutARequestNothingIsAsked) {
    // The form does not make a session of its own, as ErrorHandlerEx does: with none it returns
    // false, sends nothing and sets no error.
    modMain().DiagnosisSession.set(nullptr);
    const std::size_t before = server.request_count();
    frmDiagnosis diagnosis;
    diagnosis.load();
    EXPECT_FALSE(diagnosis.Diagnose(error));
    EXPECT_EQ(L"", diagnosis.LastError);
    EXPECT_EQ(before, server.request_count());
}

TEST_F(DiagnoseTest, StoredModeShowsTheDateOfTheStoredFile) {
    const std::string reply = reply_lines({"articlefound:False", "end error response -->"});
    const struct {
        const char* row;
        int days_ago;
        bool may_have_changed;
    } rows[] = {{"obtained yesterday", 1, false}, {"obtained three days ago", 3, true}};
    const std::wstring changed = L"  The status of this error may have changed since then.";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        ASSERT_TRUE(store_diagnosis(stored, reply, row.days_ago));
        // The reply text is the same in both rows and the age is given only to the file, so the
        // differing end of the header follows from the file's date.
        error.Diagnosis = wide(reply);
        const std::size_t before = server.request_count();
        frmDiagnosis diagnosis;
        diagnosis.load();
        // The second argument selects stored mode; a session and a site address are both present,
        // yet no request may go out.
        ASSERT_TRUE(diagnosis.Diagnose(error, stored));
        EXPECT_EQ(before, server.request_count()) << "nothing asked of the site";
        const std::wstring header = diagnosis(L"lblHeader").caption();
        EXPECT_EQ(0u, header.find(L"This diagnosis was obtained on "))
            << testing::PrintToString(header);
        // The date in the middle varies with the day of the run, so only the fixed start and the
        // end are compared. At three days the end is a period plus the warning, at one day the
        // period.
        const std::wstring end = row.may_have_changed ? L"." + changed : L".";
        ASSERT_GE(header.size(), end.size());
        EXPECT_EQ(end, header.substr(header.size() - end.size()));
        EXPECT_EQ(reply, file_bytes(stored)) << "stored mode writes nothing";
    }
}

// However long the signature, the call posts once and stores the reply under a shortened name:
// nothing raises in the host.
TEST_F(DiagnoseTest, ALongSignatureIsPostedAndItsReplyStored) {
    application_settings entry_settings(
        {{L"WebHelpURL", server.url(L"diagnose?script=long")}, {L"Unattended", L"True"}});
    server.script(L"long", "", example_reply());
    // Neither signature can serve as a file name: 300 characters exceed the 255 Windows file
    // systems commonly allow for one name, and 100,000 exceed even the longest path.
    const struct {
        const char* name;
        std::wstring module;
        std::wstring version;
    } rows[] = {{"a module name of 300 characters", std::wstring(300, L'm'), L"1.2.0"},
                {"a version of 100,000 characters", L"modPrint", std::wstring(100000, L'9')}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ErrorRecord record;
        ErrorDetails details = typical_details();
        details.ModuleName = row.module;
        details.AppVersion = row.version;
        // Spells out the signature's order: application, version, module, routine, line, error
        // number. The entry has to arrive at the same shortened name from it, or the file read
        // below would not be there.
        const std::wstring signature =
            L"DialogTests_" + row.version + L"_" + row.module + L"_PrintAll_120_11";
        const std::wstring file = fresh_stored_file(signature);
        const std::size_t before = server.request_count();
        EXPECT_NO_THROW(ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended));
        EXPECT_EQ(L"Cancel", record.Action);
        EXPECT_EQ(before + 1, server.request_count());
        EXPECT_EQ(example_reply() + "\r\n", file_bytes(file));
        ::DeleteFileW(file.c_str());
    }
}

// A hang guard, not a measure: a description of 20 million characters, posted with a site and
// shown in the busy dialog, ends well within the bound (linear paths take seconds here; the
// benchmark bench/long_text_benchmark.cpp gives the times).
TEST_F(DiagnoseTest, ADescriptionOfTwentyMillionCharactersEnds) {
    application_settings entry_settings(
        {{L"WebHelpURL", server.url(L"diagnose?script=twentymillion")}, {L"Unattended", L"True"}});
    server.script(L"twentymillion", "", example_reply());
    ErrorRecord record;
    ErrorDetails details = typical_details();
    details.ErrorDescription.assign(20000000, L'x');
    // The usual signature still applies, since the description is not part of it.
    const std::wstring file = fresh_stored_file(typical_details_signature);
    const std::size_t before = server.request_count();
    const ULONGLONG started = ::GetTickCount64();
    EXPECT_NO_THROW(ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended));
    // In milliseconds, so the bound is four minutes.
    EXPECT_LT(::GetTickCount64() - started, 240000u);
    EXPECT_EQ(before + 1, server.request_count());
    EXPECT_EQ(example_reply() + "\r\n", file_bytes(file));
    ::DeleteFileW(file.c_str());
}

TEST_F(DiagnoseTest, ASilentSiteEndsTheUnattendedCallAfterTheTimeOut) {
    modMain().DiagnosisSession.set(nullptr);
    // This address makes the server hold back its answer, so only the client's own time-out can
    // end the call.
    application_settings entry_settings(
        {{L"WebHelpURL", server.url(L"diagnose?silent=1")}, {L"Unattended", L"True"}});
    ErrorRecord record;
    ErrorDetails details;
    details.ErrorCode = 11;
    details.Name = L"DialogTests";
    const ULONGLONG started = ::GetTickCount64();
    ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended);
    const ULONGLONG waited = ::GetTickCount64() - started;
    EXPECT_EQ(L"Cancel", record.Action);
    // The lower bound, five seconds under the time-out, shows that the call really waited and did
    // not fail at once, as on a refused connection; the upper one shows that it gave up.
    EXPECT_GE(waited, 55000u) << "the time-out is 60 seconds";
    EXPECT_LT(waited, 200000u);
}

} // namespace
} // namespace tarquel
