// An unattended host whose diagnosis site accepts the connection and never begins the secure
// handshake: the entry returns once the exchange's overall limit has passed, three times its
// time-out of 60 seconds, however long the site stays silent. Run on its own (it takes three
// minutes) beside the other tests, without a display (the exchange runs without its busy view) and
// in a settings key that none of them uses; the transport's fault suite shows the same bound with a
// time-out of one second.
#include "tests/diagnosis/diagnosis_test_support.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

TEST(UnattendedStall, ASiteThatNeverBeginsTheHandshakeEndsTheCallAtTheOverallLimit) {
    local_http_server server;
    modMain().DiagnosisSession.set(nullptr);
    // Its request is not kept: the folder of kept requests is shared with the tests beside it.
    application_settings settings({{L"WebHelpURL", server.mute_url(L"https", L"diagnose")},
                                   {L"Unattended", L"True"},
                                   {L"KeepUnsentReports", L"False"}},
                                  L"Software\\Tarquel\\ErrorHandling\\UnattendedStall");
    ErrorRecord record;
    ErrorDetails details;
    details.ErrorCode = 11;
    details.Name = L"UnattendedStall";
    const std::size_t connections = server.mute_count();
    const ULONGLONG started = ::GetTickCount64();
    ErrorHandlerEx(record, details, create_error_dialog, diagnose_unattended);
    const ULONGLONG waited = ::GetTickCount64() - started;

    EXPECT_EQ(L"Cancel", record.Action);
    ASSERT_TRUE(modMain().DiagnosisSession.get());
    EXPECT_EQ(L"The request has timed out.", modMain().DiagnosisSession.get()->transfer.LastError);
    EXPECT_GE(waited, 179000u) << "three times the time-out of 60 seconds";
    EXPECT_LT(waited, 200000u);
    EXPECT_LT(connections, server.mute_count()) << "the site was reached";
    modMain().DiagnosisSession.set(nullptr);
}

} // namespace
} // namespace tarquel
