/*
 * Fetches over real sockets from a local server and checks both ends: the returned body and
 * LastError on the client side, the recorded request on the server side. The fixture is built anew
 * for every test, but within a test one transfer serves several fetches, so items, settings and
 * the last outcome carry over unless something changes them. Tests note the server's request count
 * first and address later requests relative to it, starting at before + 1.
 */
#include "transport/HTTPTransfer.h"

#include "tests/support/conversions.h"
#include "tests/support/files.h"
#include "tests/support/local_http_server.h"
#include "winservices/ansi.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tarquel {
namespace {

using test::body_text;
using test::has_header;
using test::request_body;
using test::request_line;

void add(HTTPTransfer& transfer, const std::wstring& item) { transfer.PostItems().push_back(item); }

using test::wide;

class HTTPTransferTest : public testing::Test {
  protected:
    // Declared before the transfer, so it is destroyed after it and outlives its client.
    test::local_http_server server;
    HTTPTransfer transfer;
};

TEST_F(HTTPTransferTest, PostsTheDiagnosisItemsAsAnHttp10Form) {
    for (const wchar_t* item :
         {L"UserFullName:Ann Example", L"UserEmailAddress:ann@example.com",
          L"UserNotes:It crashed.\r\nTwice.", L"ProxyServer:", L"ProxyPort:0", L"UseProxy:False",
          L"CustomProxySettings:False", L"IsRefresh:False"})
        add(transfer, item);
    const std::size_t before = server.request_count();
    // The path is asked for as "Diagnose.asp" but must reach the server in lower case, because the
    // URL is lower-cased before it is split.
    EXPECT_EQ(wide(body_text(5)), transfer.GetURLAsString(server.url(L"Diagnose.asp?size=5")));
    EXPECT_EQ(L"", transfer.LastError);

    const std::string request = server.only_request_since(before);
    EXPECT_EQ("POST /diagnose.asp?size=5 HTTP/1.0", request_line(request));
    EXPECT_TRUE(has_header(request, "User-Agent: Tarquel Error Handling Objects 3.1.2"));
    EXPECT_TRUE(has_header(request, "Content-Type: application/x-www-form-urlencoded"));
    // Digits and full stops are escaped too, so the port value "0" travels as %30. An item with an
    // empty value keeps its name and equals sign, as in "ProxyServer=&".
    const std::string body = "UserFullName=Ann%20Example&UserEmailAddress=ann%40example%2Ecom&"
                             "UserNotes=It%20crashed%2E%0D%0ATwice%2E&ProxyServer=&ProxyPort=%30&"
                             "UseProxy=False&CustomProxySettings=False&IsRefresh=False";
    // The length counts the escaped body, not the items as they were added.
    EXPECT_TRUE(has_header(request, "Content-Length: " + std::to_string(body.size())));
    EXPECT_EQ(body, request_body(request));
}

// Items survive a fetch, so /b and /c both post the same body. GetURLAsBytes uses GET and sends no
// body even while items are held, as /d shows, and Reset drops the items, so /e is a GET again.
TEST_F(HTTPTransferTest, PostsWhenItHoldsItemsAndFetchesBytesWithGet) {
    const std::size_t before = server.request_count();
    transfer.GetURLAsString(server.url(L"a"));
    EXPECT_EQ("GET /a HTTP/1.0", request_line(server.request(before + 1)));

    add(transfer, L"Project:Orders");
    transfer.GetURLAsString(server.url(L"b"));
    transfer.GetURLAsString(server.url(L"c"));
    transfer.GetURLAsBytes(server.url(L"d"));
    transfer.Reset();
    transfer.GetURLAsString(server.url(L"e"));

    // An assertion, since the checks below read requests by number and need all five to have been
    // recorded.
    ASSERT_EQ(before + 5, server.request_count());
    EXPECT_EQ("POST /b HTTP/1.0", request_line(server.request(before + 2)));
    EXPECT_EQ("Project=Orders", request_body(server.request(before + 2)));
    EXPECT_EQ("POST /c HTTP/1.0", request_line(server.request(before + 3)));
    EXPECT_EQ("Project=Orders", request_body(server.request(before + 3)));
    EXPECT_EQ("GET /d HTTP/1.0", request_line(server.request(before + 4)));
    EXPECT_EQ("", request_body(server.request(before + 4)));
    EXPECT_EQ("GET /e HTTP/1.0", request_line(server.request(before + 5)));
}

TEST_F(HTTPTransferTest, AnUnsuccessfulStatusGivesTheStatusAndReason) {
    // The server sends a 30-byte body along with the 404, but the caller gets an empty string: the
    // text of an error page is not passed on as a result.
    EXPECT_EQ(L"", transfer.GetURLAsString(server.url(L"x?status=404&size=30")));
    EXPECT_EQ(L"404 Not Found", transfer.LastError);
    EXPECT_FALSE(transfer.GetURLAsBytes(server.url(L"x?status=503&size=30")));
    EXPECT_EQ(L"503 Service Unavailable", transfer.LastError);

    // A later success must clear the failure text left by the 503.
    EXPECT_EQ(wide(body_text(3)), transfer.GetURLAsString(server.url(L"x?size=3")));
    EXPECT_EQ(L"", transfer.LastError);
}

TEST_F(HTTPTransferTest, AFailedConnectionGivesTheInternetErrorText) {
    const struct {
        // The first address fails at name lookup, since the top-level name "invalid" is reserved
        // and does not resolve; the second gets as far as connecting. Each stage has its own text.
        std::wstring url;
        const wchar_t* error;
    } cases[] = {
        {L"http://diagnosis.invalid/x", L"The server name could not be resolved."},
        {server.closed_url(L"x"), L"The attempt to connect to the server failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.url));
        EXPECT_EQ(L"", transfer.GetURLAsString(c.url));
        EXPECT_EQ(c.error, transfer.LastError);
    }
}

TEST_F(HTTPTransferTest, BodiesArriveCompleteAsTextBytesAndFile) {
    const std::wstring file = test::temp_path(L"tarquel_http_body.bin");
    // The sizes cover an empty body, a single byte, 2048 and one past it, twice 2048, and a large
    // body of 3145735 bytes that is no multiple of 2048.
    for (const std::size_t size : {0u, 1u, 2048u, 2049u, 4096u, 3u * 1024u * 1024u + 7u}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const std::string expected = body_text(size);
        const std::wstring url = server.url(L"body?size=" + std::to_wstring(size));

        const std::wstring text = transfer.GetURLAsString(url);
        EXPECT_EQ(L"", transfer.LastError);
        // Compared inside EXPECT_TRUE so that a mismatch prints only the length, not megabytes of
        // text.
        EXPECT_TRUE(text == wide(expected)) << "text of " << text.size() << " characters";

        const auto bytes = transfer.GetURLAsBytes(url);
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == expected)
            << "array of " << bytes->size() << " bytes";

        // The file starts out 5000 bytes longer than the body, so a fetch that overwrote it
        // without cutting it short would leave a tail of X. The temporary stream closes at the end
        // of this statement, before the fetch opens the file.
        std::ofstream(file.c_str(), std::ios::binary) << std::string(size + 5000, 'X');
        EXPECT_TRUE(transfer.GetURLAsFile(url, true, file));
        EXPECT_EQ(L"", transfer.LastError);
        EXPECT_TRUE(test::file_bytes(file) == expected);
    }
    ::DeleteFileW(file.c_str());
}

// Byte i holds i % 256, so 600 bytes run through every byte value twice and then 0 to 87 again. A
// text conversion or a stop at NUL on the way would show.
TEST_F(HTTPTransferTest, BytesArriveUnchanged) {
    const auto bytes = transfer.GetURLAsBytes(server.url(L"x?binary=1&size=600"));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(600u, bytes->size());
    for (std::size_t i = 0; i < bytes->size(); ++i)
        ASSERT_EQ(i % 256, (*bytes)[i]) << "byte " << i;
}

// A body limit stops the read: a body of exactly the limit arrives whole; a longer one gives
// nothing and says so, and is no failure of the fetch.
TEST_F(HTTPTransferTest, ABodyBeyondTheLimitIsNotTakenIn) {
    const struct {
        const char* row;
        // Zero switches the limit off, as the last row shows with the same 5001 bytes that were
        // refused at a limit of 5000.
        std::uint32_t limit;
        std::size_t size;
        bool whole;
    } rows[] = {{"exactly the limit", 5000, 5000, true},
                {"one byte beyond it", 5000, 5001, false},
                {"no limit", 0, 5001, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        transfer.body_limit(row.limit);
        const std::wstring url = server.url(L"limited?size=" + std::to_wstring(row.size));
        EXPECT_EQ(row.whole ? wide(body_text(row.size)) : L"", transfer.GetURLAsString(url));
        // The flag belongs to the latest fetch: the second row sets it and the third, on the same
        // transfer, must find it false. As LastError stays empty, this flag is what tells a
        // refused body from an empty one.
        EXPECT_EQ(!row.whole, transfer.body_too_long());
        EXPECT_EQ(L"", transfer.LastError);
    }
}

TEST_F(HTTPTransferTest, TravelsThroughTheProxyItIsGiven) {
    transfer.CustomProxySettings(true);
    transfer.UseProxy(true);
    transfer.ProxyServer(L"127.0.0.1");
    transfer.ProxyPort(std::stoi(server.port()));
    add(transfer, L"Note:via proxy");
    const std::size_t before = server.request_count();
    // The host name cannot be resolved here, so a body can only come back if the proxy was handed
    // the name unresolved.
    EXPECT_EQ(wide(body_text(6)), transfer.GetURLAsString(L"http://diagnosis.invalid/d?size=6"));
    EXPECT_EQ(L"", transfer.LastError);
    const std::string request = server.only_request_since(before);
    // A proxy gets the absolute URL, with the port written out even though it is the default 80.
    EXPECT_EQ("POST http://diagnosis.invalid:80/d?size=6 HTTP/1.0", request_line(request));
    EXPECT_EQ("Note=via%20proxy", request_body(request));

    // Turning this one setting off is enough: UseProxy, the server and the port stay set but are
    // ignored. The name is then looked up directly and fails, and the request count shows that the
    // proxy saw nothing.
    transfer.CustomProxySettings(false);
    EXPECT_EQ(L"", transfer.GetURLAsString(L"http://diagnosis.invalid/d?size=6"));
    EXPECT_EQ(L"The server name could not be resolved.", transfer.LastError);
    EXPECT_EQ(before + 1, server.request_count());
}

TEST_F(HTTPTransferTest, ASilentServerEndsTheFetchAfterTheTimeOut) {
    transfer.TimeOut(1);
    EXPECT_EQ(1, transfer.TimeOut());
    EXPECT_EQ(L"", transfer.GetURLAsString(server.url(L"x?silent=1")));
    EXPECT_EQ(L"The request has timed out.", transfer.LastError);

    // Data that is merely slow is not cut off.
    transfer.TimeOut(20);
    EXPECT_EQ(wide(body_text(4)), transfer.GetURLAsString(server.url(L"x?delay=1.5&size=4")));
    EXPECT_EQ(L"", transfer.LastError);
}

TEST_F(HTTPTransferTest, AnUntrustedCertificateStopsTheRequestBeforeAnythingIsSent) {
    // With an item held the fetch would be a POST, so there is a body that could leak.
    add(transfer, L"Secret:not for the network");
    const std::size_t requests = server.request_count();
    const std::size_t connections = server.tls_count();
    EXPECT_EQ(L"", transfer.GetURLAsString(server.https_url(L"diagnose?size=4")));
    EXPECT_EQ(L"The server's certificate was issued by an authority that is not trusted.",
              transfer.LastError);
    // The connection count rises while the request count does not: the client got as far as the
    // TLS handshake and gave up before sending its request.
    ASSERT_EQ(connections + 1, server.tls_count());
    EXPECT_EQ("handshake\n", server.tls_hello(connections + 1));
    EXPECT_EQ(requests, server.request_count());
}

} // namespace
} // namespace tarquel
