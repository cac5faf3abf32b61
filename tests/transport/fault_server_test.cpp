// The fault suite of the transport: servers that misbehave end the fetch with a failure text, in
// bounded time, and never with an exception or a box.
#include "transport/HTTPTransfer.h"

#include "tests/support/local_http_server.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

TEST(ServerFaults, EachEndsWithAFailureTextInBoundedTime) {
    test::local_http_server server;
    // With TimeOut 1 each wait may take a second, and a request three seconds in all.
    const struct {
        const char* name;
        const wchar_t* path;
        const wchar_t* failure;
        ULONGLONG at_least_ms, at_most_ms;
    } rows[] = {
        {"accepts and never answers", L"x?silent=1", L"The request has timed out.", 900, 10000},
        {"trickles its answer a byte a second", L"fault/trickle?size=100",
         L"The request has timed out.", 2900, 10000},
        {"closes mid-body", L"x?size=100000&drop=body",
         L"The connection with the server has been terminated.", 0, 10000},
        {"a status line of words", L"fault/status?form=words",
         L"The server response could not be parsed.", 0, 10000},
        {"a status code beyond 32 bits", L"fault/status?form=huge",
         L"The server response could not be parsed.", 0, 10000},
        // WinINet reads the code as an unsigned number, whose text is beyond 32 signed bits.
        {"a negative status code", L"fault/status?form=negative", L"Error 6 Overflow occured.", 0,
         10000},
        {"an empty status line", L"fault/status?form=nothing",
         L"The server response could not be parsed.", 0, 10000},
        {"no HTTP at all", L"fault/status?form=garbage",
         L"The server response could not be parsed.", 0, 10000},
        {"a status line never ended", L"fault/status?form=head-only",
         L"The server response could not be parsed.", 0, 10000},
    };
    test::recorded_message_boxes boxes;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HTTPTransfer transfer;
        transfer.TimeOut(1);
        transfer.PostItems().push_back(L"ProjectName:Orders");
        const ULONGLONG started = ::GetTickCount64();
        EXPECT_EQ(L"", transfer.GetURLAsString(server.url(row.path)));
        const ULONGLONG took = ::GetTickCount64() - started;
        EXPECT_EQ(row.failure, transfer.LastError);
        EXPECT_GE(took, row.at_least_ms);
        EXPECT_LE(took, row.at_most_ms);
    }
    EXPECT_EQ(0u, boxes.shown.size());
}

TEST(ServerFaults, ABodyOfFiftyMegabytesArrivesWhole) {
    test::local_http_server server;
    HTTPTransfer transfer;
    transfer.TimeOut(60);
    const std::wstring body = transfer.GetURLAsString(server.url(L"fault/big?mb=50"));
    EXPECT_EQ(L"", transfer.LastError);
    ASSERT_EQ(50u * 1024 * 1024, body.size());
    EXPECT_EQ(L"0123456789abcdef", body.substr(body.size() - 16));
}

} // namespace
} // namespace tarquel
