#include "transport/request_target.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

TEST(RequestTarget, SplitsTheLowerCasedUrlIntoServerPortAndPath) {
    const struct {
        const wchar_t* url;
        const wchar_t* host;
        const wchar_t* object;
        std::uint16_t port;
        bool secure;
        // A port must be a number from 1 to 65535, so 65536, 0 and "8o" make the target invalid.
        // An empty URL is still valid, with an empty host, so callers cannot rely on this flag to
        // catch one.
        bool valid;
    } cases[] = {
        {L"http://www.example.com/help/diagnose.asp", L"www.example.com", L"help/diagnose.asp", 80,
         false, true},
        {L"HTTP://WWW.Example.COM/Help/Diagnose.ASP?Id=ABC", L"www.example.com",
         L"help/diagnose.asp?id=abc", 80, false, true},
        {L"www.example.com/a/b", L"www.example.com", L"a/b", 80, false, true},
        {L"http://www.example.com", L"www.example.com", L"", 80, false, true},
        {L"http://www.example.com/", L"www.example.com", L"", 80, false, true},
        {L"http://127.0.0.1:8080/x", L"127.0.0.1", L"x", 8080, false, true},
        {L"http://host:/x", L"host", L"x", 80, false, true},
        {L"https://secure.example.com/x", L"secure.example.com", L"x", 443, true, true},
        {L"HTTPS://Secure.Example.com:8443", L"secure.example.com", L"", 8443, true, true},
        {L"http://host:65535/", L"host", L"", 65535, false, true},
        {L"http://host:65536/", L"host", L"", 0, false, false},
        {L"http://host:0/", L"host", L"", 0, false, false},
        {L"http://host:8o/", L"host", L"", 0, false, false},
        {L"http://[::1]/x", L"[::1]", L"x", 80, false, true},
        {L"ftp://host/x", L"ftp", L"/host/x", 80, false, true},
        {L"", L"", L"", 80, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "url " << testing::PrintToString(std::wstring(c.url)));
        const url_target target = parse_url(c.url);
        EXPECT_EQ(c.host, target.host);
        EXPECT_EQ(c.object, target.object);
        EXPECT_EQ(c.valid, target.valid);
        // The port is compared only for valid targets; the 0 in the other rows is a filler.
        if (c.valid) {
            EXPECT_EQ(c.port, target.port);
        }
        EXPECT_EQ(c.secure, target.secure);
    }
}

// Without custom settings the result is type 0 and no proxy, even with use_proxy set. With them,
// use_proxy picks between 1 and 3.
TEST(RequestTarget, ChoosesTheAccessTypeAndProxy) {
    const struct {
        bool custom;
        bool use_proxy;
        const wchar_t* server;
        std::int32_t port;
        std::uint32_t access_type;
        // Port 80 is left off the string, while any other port in the rows is appended, even 0.
        const wchar_t* proxy;
    } cases[] = {
        {false, true, L"proxy.example.com", 8080, 0, L""},
        {false, false, L"", 0, 0, L""},
        {true, false, L"proxy.example.com", 8080, 1, L""},
        {true, true, L"proxy.example.com", 80, 3, L"proxy.example.com"},
        {true, true, L"proxy.example.com", 8080, 3, L"proxy.example.com:8080"},
        {true, true, L"proxy.example.com", 0, 3, L"proxy.example.com:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "custom " << c.custom << " use " << c.use_proxy << " port " << c.port);
        const proxy_choice choice = choose_proxy(c.custom, c.use_proxy, c.server, c.port);
        EXPECT_EQ(c.access_type, choice.access_type);
        EXPECT_EQ(c.proxy, choice.proxy);
    }
}

TEST(RequestTarget, TheServersOfAProxyList) {
    using servers = std::vector<std::pair<std::wstring, std::uint16_t>>;
    const struct {
        const wchar_t* list;
        servers found;
    } cases[] = {
        {L"proxy.example.com:8080", {{L"proxy.example.com", 8080}}},
        {L"Proxy.Example.com", {{L"proxy.example.com", 80}}},
        {L"http=a:8080;https=b:3128", {{L"a", 8080}, {L"b", 3128}}},
        {L"http://a:81  https=https://b", {{L"a", 81}, {L"b", 443}}},
        {L"[::1]:3128", {{L"[::1]", 3128}}},
        {L"a:99999;b:x;=;;c", {{L"c", 80}}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.list)));
        servers found;
        for (const url_target& server : proxy_servers(c.list)) {
            EXPECT_TRUE(server.object.empty());
            found.emplace_back(server.host, server.port);
        }
        EXPECT_EQ(c.found, found);
    }
}

} // namespace
} // namespace tarquel
