#pragma once
// The test side of the local HTTP server (tests/support/http_test_server.py), which
// with-http-server.sh starts before the tests: its addresses, and the requests it has kept.
#include "tests/support/call_site.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace tarquel::test {

// The body that the server sends for "size=n".
inline std::string body_text(std::size_t size) {
    std::string body(size, '\0');
    std::uint32_t x = 12345;
    for (char& c : body) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    return body;
}

class local_http_server {
  public:
    local_http_server()
        : port_(environment(L"TARQUEL_HTTP_PORT")), https_port_(environment(L"TARQUEL_HTTPS_PORT")),
          closed_port_(environment(L"TARQUEL_CLOSED_PORT")),
          mute_port_(environment(L"TARQUEL_MUTE_PORT")),
          records_(environment(L"TARQUEL_HTTP_RECORDS")) {
        if (port_.empty() || records_.empty())
            ADD_FAILURE() << "run under tests/support/with-http-server.sh";
    }

    const std::wstring& port() const noexcept { return port_; }
    // "http://127.0.0.1:port/" followed by `path`.
    std::wstring url(const std::wstring& path) const {
        return L"http://127.0.0.1:" + port_ + L"/" + path;
    }
    std::wstring https_url(const std::wstring& path) const {
        return L"https://127.0.0.1:" + https_port_ + L"/" + path;
    }
    std::wstring closed_url(const std::wstring& path) const {
        return L"http://127.0.0.1:" + closed_port_ + L"/" + path;
    }
    const std::wstring& mute_port() const noexcept { return mute_port_; }
    // The port that accepts and never sends a byte, with `scheme` ("http" or "https").
    std::wstring mute_url(const std::wstring& scheme, const std::wstring& path) const {
        return scheme + L"://127.0.0.1:" + mute_port_ + L"/" + path;
    }

    // Scripts the answers to "?script=NAME" (lower case): `header` lines such as "status: 500"
    // or "delay: 2", each ending in "\n", then `body` as sent. With `number` only the
    // number-th request of that script is answered so; the others get the script without one.
    void script(const std::wstring& name, const std::string& header, const std::string& body,
                int number = 0, call_site at = {}) const {
        const std::wstring path =
            records_ + L"\\scripts\\" + name + (number > 0 ? L"." + std::to_wstring(number) : L"");
        std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
        file << header << '\n' << body;
        if (!file.flush())
            ADD_FAILURE_AT(at.file, at.line) << "the script could not be written";
    }

    // How many requests the server has kept so far.
    std::size_t request_count() const { return count(L"requests", L"req"); }
    // Request `number` (from 1) exactly as it arrived.
    std::string request(std::size_t number) const { return read(L"requests", L"req", number); }
    // The request after `before`, which must be the only one since.
    std::string only_request_since(std::size_t before, call_site at = {}) const {
        const testing::ScopedTrace trace(at.file, at.line, "asked here");
        EXPECT_EQ(before + 1, request_count());
        return request(before + 1);
    }
    // How many bytes of "padding" went out in answer `number` (from 1) of those that had it, once
    // the server has finished sending it; -1 when that has not happened within `timeout_ms`.
    long long padding_sent(std::size_t number, DWORD timeout_ms = 15000) const {
        const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
        while (count(L"padding", L"sent") < number && ::GetTickCount64() < deadline)
            ::Sleep(50);
        const std::string sent = read(L"padding", L"sent", number);
        return sent.empty() ? -1 : std::stoll(sent);
    }
    std::size_t padding_count() const { return count(L"padding", L"sent"); }

    // Connections to the TLS port, and whether each began with a handshake.
    std::size_t tls_count() const { return count(L"tls", L"hello"); }
    std::string tls_hello(std::size_t number) const { return read(L"tls", L"hello", number); }
    // Connections to the mute port, and whether the client has closed connection `number`.
    std::size_t mute_count() const { return count(L"mute", L"open"); }
    bool mute_closed(std::size_t number) const {
        return ::GetFileAttributesW(record(L"mute", L"closed", number).c_str()) !=
               INVALID_FILE_ATTRIBUTES;
    }

  private:
    std::wstring record(const wchar_t* kind, const wchar_t* suffix, std::size_t number) const {
        wchar_t name[32];
        swprintf(name, 32, L"%06u.%ls", static_cast<unsigned>(number), suffix);
        return records_ + L"\\" + kind + L"\\" + name;
    }
    std::size_t count(const wchar_t* kind, const wchar_t* suffix) const {
        std::size_t n = 0;
        while (::GetFileAttributesW(record(kind, suffix, n + 1).c_str()) != INVALID_FILE_ATTRIBUTES)
            ++n;
        return n;
    }
    std::string read(const wchar_t* kind, const wchar_t* suffix, std::size_t number) const {
        return file_bytes(record(kind, suffix, number));
    }

    std::wstring port_, https_port_, closed_port_, mute_port_, records_;
};

// The request line of a kept request.
inline std::string request_line(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

// The body of a kept request.
inline std::string request_body(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// Whether a kept request carries `header` ("Name: value") as one of its lines.
inline bool has_header(const std::string& request, const std::string& header) {
    const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
    return head.find("\r\n" + header + "\r\n") != std::string::npos;
}

} // namespace tarquel::test
