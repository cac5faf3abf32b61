// The watchdog's hold on a request handle: it closes the handle only once the limit has passed,
// and then hands it back released, so that its owner does not close it a second time.
#include "transport/request_watchdog.h"

#include "tests/support/local_http_server.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarquel {
namespace {

// A GET on the mute port (accepts, never sends a byte), not yet sent.
struct mute_request {
    // Each handle is opened from the one before it. A failure along the way leaves request empty,
    // which the tests assert on before going further.
    explicit mute_request(const test::local_http_server& server, bool secure) {
        session.reset(
            ::InternetOpenA("watchdog test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
        const auto port = static_cast<INTERNET_PORT>(std::stoi(server.mute_port()));
        connection.reset(::InternetConnectA(session.get(), "127.0.0.1", port, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0));
        request.reset(
            ::HttpOpenRequestA(connection.get(), "GET", "diag", "HTTP/1.0", nullptr, nullptr,
                               INTERNET_FLAG_RELOAD | (secure ? INTERNET_FLAG_SECURE : 0), 0));
    }
    BOOL send() { return ::HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0); }

    // Members are destroyed in reverse order, so the request closes before its connection and the
    // connection before its session.
    unique_hinternet session;
    unique_hinternet connection;
    unique_hinternet request;
};

TEST(RequestWatchdog, EndsABlockedCallAtTheLimitAndReleasesTheHandleItClosed) {
    test::local_http_server server;
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "never begins the handshake" : "never answers");
        mute_request mute(server, secure);
        ASSERT_TRUE(mute.request);
        // Optional, so the watchdog can be ended while the request lives on and its handle can be
        // examined afterwards.
        std::optional<request_watchdog> watchdog;
        watchdog.emplace(mute.request, 500);
        const ULONGLONG started = ::GetTickCount64();
        EXPECT_FALSE(watchdog->blocking([&] { return mute.send(); }));
        const ULONGLONG took = ::GetTickCount64() - started;
        EXPECT_TRUE(watchdog->expired());
        // Slightly under the 500 ms limit, because the tick counter moves in steps of several
        // milliseconds and can measure a little short.
        EXPECT_GE(took, 490u);
        EXPECT_LE(took, 5000u);
        EXPECT_FALSE(watchdog->blocking([&] { return mute.send(); })) << "no call after the limit";
        // The refused call must also set the timeout code, so a caller reading the last error sees
        // the same reason as for a call that was cut off.
        EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_TIMEOUT), ::GetLastError());
        EXPECT_FALSE(watchdog->while_open([] {}));
        watchdog.reset();
        EXPECT_FALSE(mute.request) << "closed by the watchdog, so released";
    }
}

TEST(RequestWatchdog, StoppedInTimeLeavesTheHandleOpenAndOwned) {
    test::local_http_server server;
    mute_request mute(server, false);
    ASSERT_TRUE(mute.request);
    const HINTERNET handle = mute.request.get();
    {
        request_watchdog watchdog(mute.request, 60000);
        EXPECT_FALSE(watchdog.expired());
        // Shows that the callable really ran, beyond the true result.
        bool used = false;
        EXPECT_TRUE(watchdog.while_open([&] { used = true; }));
        EXPECT_TRUE(used);
    }
    ASSERT_EQ(handle, mute.request.get());
    // Released first, so that the owner's destructor does not close the handle again. A successful
    // close proves that the watchdog left it open.
    EXPECT_TRUE(::InternetCloseHandle(mute.request.release())) << "still open, closed once here";
}

} // namespace
} // namespace tarquel
