// The fault suite of the transport: servers that misbehave end the fetch with a failure text, in
// bounded time, and never with an exception or a box.
#include "transport/HTTPTransfer.h"

#include "tests/support/local_http_server.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

namespace tarquel {
namespace {

TEST(ServerFaults, EachEndsWithAFailureTextInBoundedTime) {
    test::local_http_server server;
    // With TimeOut 1 each wait may take a second, and a request three seconds in all (unless the
    // row gives another TimeOut).
    const struct {
        const char* name;
        std::wstring url;
        const wchar_t* failure;
        ULONGLONG at_least_ms, at_most_ms;
        std::int32_t time_out = 1;
    } rows[] = {
        {"accepts and never answers", server.url(L"x?silent=1"), L"The request has timed out.", 900,
         10000},
        {"trickles its answer a byte a second", server.url(L"fault/trickle?size=100"),
         L"The request has timed out.", 2900, 10000},
        // WinINet reads the status line and headers within one call, and each byte keeps its
        // own wait well short of TimeOut: only the overall limit of six seconds ends it.
        {"trickles its status line and headers a byte a second", server.url(L"fault/trickle-head"),
         L"The request has timed out.", 5900, 11000, 2},
        // WinINet gives the secure handshake no time limit of its own.
        {"accepts and never begins the secure handshake", server.mute_url(L"https", L"diag"),
         L"The request has timed out.", 2900, 8000},
        {"closes mid-body", server.url(L"x?size=100000&drop=body"),
         L"The connection with the server has been terminated.", 0, 10000},
        {"a status line of words", server.url(L"fault/status?form=words"),
         L"The server response could not be parsed.", 0, 10000},
        {"a status code beyond 32 bits", server.url(L"fault/status?form=huge"),
         L"The server response could not be parsed.", 0, 10000},
        // WinINet reads the code as an unsigned number, whose text is beyond 32 signed bits.
        {"a negative status code", server.url(L"fault/status?form=negative"),
         L"Error 6 Overflow occured.", 0, 10000},
        {"an empty status line", server.url(L"fault/status?form=nothing"),
         L"The server response could not be parsed.", 0, 10000},
        {"no HTTP at all", server.url(L"fault/status?form=garbage"),
         L"The server response could not be parsed.", 0, 10000},
        {"a status line never ended", server.url(L"fault/status?form=head-only"),
         L"The server response could not be parsed.", 0, 10000},
    };
    test::recorded_message_boxes boxes;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HTTPTransfer transfer;
        transfer.TimeOut(row.time_out);
        transfer.PostItems().push_back(L"ProjectName:Orders");
        const ULONGLONG started = ::GetTickCount64();
        EXPECT_EQ(L"", transfer.GetURLAsString(row.url));
        const ULONGLONG took = ::GetTickCount64() - started;
        EXPECT_EQ(row.failure, transfer.LastError);
        EXPECT_GE(took, row.at_least_ms);
        EXPECT_LE(took, row.at_most_ms);
    }
    EXPECT_EQ(0u, boxes.shown.size());
}

std::size_t threads_of_this_process() {
    const unique_snapshot snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    std::size_t count = 0;
    for (BOOL more = ::Thread32First(snapshot.get(), &thread); more;
         more = ::Thread32Next(snapshot.get(), &thread))
        count += thread.th32OwnerProcessID == ::GetCurrentProcessId();
    return count;
}

DWORD handles_of_this_process() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
}

// Whether the client has closed mute connection `number` within a few seconds.
bool closed_soon(const test::local_http_server& server, std::size_t number) {
    for (int wait = 0; wait < 50 && !server.mute_closed(number); ++wait)
        ::Sleep(100);
    return server.mute_closed(number);
}

TEST(ServerFaults, AStalledRequestLeavesNoThreadHandleOrConnectionBehind) {
    test::local_http_server server;
    const auto stall = [&] {
        HTTPTransfer transfer;
        transfer.TimeOut(1);
        const std::size_t before = server.mute_count();
        EXPECT_EQ(L"", transfer.GetURLAsString(server.mute_url(L"https", L"diag")));
        EXPECT_EQ(L"The request has timed out.", transfer.LastError);
        EXPECT_LT(before, server.mute_count()) << "the request reached the server";
        for (std::size_t number = before + 1; number <= server.mute_count(); ++number)
            EXPECT_TRUE(closed_soon(server, number)) << "connection " << number;
    };
    // The first request starts what stays for the process (winsock, the secure channel).
    stall();
    const std::size_t threads = threads_of_this_process();
    const DWORD handles = handles_of_this_process();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        stall();
    }
    EXPECT_EQ(threads, threads_of_this_process());
    EXPECT_EQ(handles, handles_of_this_process());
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
