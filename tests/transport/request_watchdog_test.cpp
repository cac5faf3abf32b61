// The watchdog's hold on a request handle: it closes the handle only once the limit has passed,
// and then hands it back released, so that its owner does not close it a second time.
#include "transport/request_watchdog.h"

#include <winsock2.h>

#include "tests/support/local_http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarquel {
namespace {

// A GET on the mute port (accepts, never sends a byte), not yet sent.
struct mute_request {
    explicit mute_request(const test::local_http_server& server, bool secure) {
        session.reset(
            ::InternetOpenA("watchdog test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
        const auto port = static_cast<INTERNET_PORT>(std::stoi(server.mute_port()));
        peers = {{L"127.0.0.1", port}};
        connection.reset(::InternetConnectA(session.get(), "127.0.0.1", port, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0));
        request.reset(
            ::HttpOpenRequestA(connection.get(), "GET", "diag", "HTTP/1.0", nullptr, nullptr,
                               INTERNET_FLAG_RELOAD | (secure ? INTERNET_FLAG_SECURE : 0), 0));
    }
    BOOL send() { return ::HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0); }

    std::vector<socket_peer> peers;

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
        std::optional<request_watchdog> watchdog;
        watchdog.emplace(mute.request, 500, mute.peers);
        const ULONGLONG started = ::GetTickCount64();
        EXPECT_FALSE(watchdog->blocking([&] { return mute.send(); }));
        const ULONGLONG took = ::GetTickCount64() - started;
        EXPECT_TRUE(watchdog->expired());
        EXPECT_GE(took, 490u);
        EXPECT_LE(took, 5000u);
        EXPECT_FALSE(watchdog->blocking([&] { return mute.send(); })) << "no call after the limit";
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
        request_watchdog watchdog(mute.request, 60000, mute.peers);
        EXPECT_FALSE(watchdog.expired());
        bool used = false;
        EXPECT_TRUE(watchdog.while_open([&] { used = true; }));
        EXPECT_TRUE(used);
    }
    ASSERT_EQ(handle, mute.request.get());
    EXPECT_TRUE(::InternetCloseHandle(mute.request.release())) << "still open, closed once here";
}

// Winsock for the length of a test.
struct winsock {
    winsock() {
        WSADATA data;
        started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    winsock(const winsock&) = delete;
    winsock& operator=(const winsock&) = delete;
    ~winsock() {
        if (started)
            ::WSACleanup();
    }
    bool started = false;
};

struct owned_socket {
    explicit owned_socket(SOCKET s = INVALID_SOCKET) : value(s) {}
    owned_socket(const owned_socket&) = delete;
    owned_socket& operator=(const owned_socket&) = delete;
    ~owned_socket() {
        if (value != INVALID_SOCKET)
            ::closesocket(value);
    }
    SOCKET value;
};

bool connect_to(SOCKET s, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The host's own connections beside a request that outlives its limit, both opened after the
// request began and both busy while it is cut: a download on another thread of the host (from
// the local server's trickle, a byte a second), and a connection that the host's own server
// accepted, with 400 rounds of one byte each way. Both go on to their end; the request to the
// silent site still ends at its limit.
TEST(RequestWatchdog, EndsTheRequestsOwnConnectionAlone) {
    test::local_http_server server;
    const winsock sockets;
    ASSERT_TRUE(sockets.started);
    mute_request mute(server, false);
    ASSERT_TRUE(mute.request);
    std::optional<request_watchdog> watchdog;
    watchdog.emplace(mute.request, 500, mute.peers);

    // The host's server, listening on a port of its own.
    owned_socket listener(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int bound_length = sizeof bound;
    ASSERT_EQ(0, ::bind(listener.value, reinterpret_cast<sockaddr*>(&bound), sizeof bound));
    ASSERT_EQ(0, ::listen(listener.value, 1));
    ASSERT_EQ(0, ::getsockname(listener.value, reinterpret_cast<sockaddr*>(&bound), &bound_length));
    const std::uint16_t listening = ::ntohs(bound.sin_port);

    std::atomic<int> connected{0};
    std::string downloaded;
    int download_error = 0;
    std::thread download([&] {
        owned_socket s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (!connect_to(s.value, static_cast<std::uint16_t>(std::stoi(server.port())))) {
            download_error = ::WSAGetLastError();
            ++connected;
            return;
        }
        const std::string request = "GET /fault/trickle?size=3 HTTP/1.0\r\n\r\n";
        ::send(s.value, request.data(), static_cast<int>(request.size()), 0);
        ++connected;
        char buffer[512];
        for (;;) {
            const int got = ::recv(s.value, buffer, sizeof buffer, 0);
            if (got < 0)
                download_error = ::WSAGetLastError();
            if (got <= 0)
                break;
            downloaded.append(buffer, static_cast<std::size_t>(got));
        }
    });
    constexpr int rounds = 400;
    std::atomic<int> served{0}, answered{0};
    int server_error = 0, client_error = 0;
    std::thread host_server([&] {
        owned_socket accepted(::accept(listener.value, nullptr, nullptr));
        char byte = 0;
        while (served < rounds) {
            if (::recv(accepted.value, &byte, 1, 0) != 1 ||
                ::send(accepted.value, &byte, 1, 0) != 1) {
                server_error = ::WSAGetLastError();
                break;
            }
            ++served;
        }
    });
    std::thread host_client([&] {
        owned_socket s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        const bool reached = connect_to(s.value, listening);
        ++connected;
        char byte = 'x';
        while (reached && answered < rounds) {
            if (::send(s.value, &byte, 1, 0) != 1 || ::recv(s.value, &byte, 1, 0) != 1) {
                client_error = ::WSAGetLastError();
                break;
            }
            ++answered;
            ::Sleep(5);
        }
    });
    while (connected < 2)
        ::Sleep(10);

    const ULONGLONG started = ::GetTickCount64();
    EXPECT_FALSE(watchdog->blocking([&] { return mute.send(); }));
    EXPECT_TRUE(watchdog->expired());
    EXPECT_LE(::GetTickCount64() - started, 5000u) << "the request's own connection was cut";
    EXPECT_LT(answered.load(), rounds) << "the rounds outlast the request, so they were under way";
    download.join();
    host_server.join();
    host_client.join();
    watchdog.reset();
    EXPECT_EQ(0, download_error);
    EXPECT_EQ(test::body_text(3),
              downloaded.substr(downloaded.size() - std::min<std::size_t>(3, downloaded.size())));
    EXPECT_EQ(0, downloaded.find("HTTP/1.0 200 OK\r\n"));
    EXPECT_EQ(0, server_error);
    EXPECT_EQ(0, client_error);
    EXPECT_EQ(rounds, served.load());
    EXPECT_EQ(rounds, answered.load());
}

} // namespace
} // namespace tarquel
