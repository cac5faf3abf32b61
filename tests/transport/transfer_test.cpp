#include "transport/Transfer.h"

#include "tests/support/conversions.h"
#include "tests/support/files.h"
#include "tests/support/local_http_server.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using test::has_header;
using test::request_body;
using test::request_line;

void add(Transfer& transfer, const std::wstring& item) { transfer.PostItems.push_back(item); }

std::wstring body_of(std::size_t size) { return test::wide(test::body_text(size)); }

std::wstring text_of(const transfer_buffer& buffer) {
    const auto* text = std::get_if<std::wstring>(&buffer);
    return text ? *text : L"(no text)";
}

TEST(Transfer, EncodesInTheAnsiCodePage) {
    Transfer transfer;
    EXPECT_EQ(L"a%20b=c%26d%2E%31", transfer.EncodeString(L"a b=c&d.1"));
    EXPECT_EQ(L"", transfer.EncodeString(L""));
    if (::GetACP() == 1252) {
        EXPECT_EQ(L"caf%E9%20%80", transfer.EncodeString(L"caf\xE9 \x20AC"));
    }
    EXPECT_EQ(L"The server name could not be resolved.", transfer.TranslateErrorCode(12007));
    EXPECT_EQ(L"Error details not available.", transfer.TranslateErrorCode(12032));
    EXPECT_EQ(L"Error details not available.", transfer.TranslateErrorCode(0));
}

TEST(Transfer, BuildsThePostDataFromItsItemsInOrder) {
    const struct {
        std::vector<std::wstring> items;
        const wchar_t* body;
    } cases[] = {
        {{}, L""},
        {{L"UserName:ann", L"Note:x:y"}, L"UserName=ann&Note=x%3Ay"},
        {{L"abc"}, L"Unknown=abc"},
        {{L"UserNotes:line one\r\nline two"}, L"UserNotes=line%20one%0D%0Aline%20two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "body " << testing::PrintToString(std::wstring(c.body)));
        Transfer transfer;
        for (const std::wstring& item : c.items)
            add(transfer, item);
        EXPECT_EQ(c.body, transfer.PostData());
    }
}

TEST(Transfer, RequestsTheLowerCasedUrlAtItsPort) {
    test::local_http_server server;
    Transfer transfer;
    const std::size_t before = server.request_count();
    ASSERT_TRUE(
        transfer.GetURL(L"HTTP://127.0.0.1:" + server.port() + L"/Help/Page.ASP?Size=3", 0, L"2*"));
    const std::string request = server.only_request_since(before);
    EXPECT_EQ("GET /help/page.asp?size=3 HTTP/1.0", request_line(request));
    EXPECT_TRUE(has_header(request, "User-Agent: Tarquel Error Handling Objects 3.1.2"));
    EXPECT_EQ(body_of(3), text_of(transfer.Buffer));
    EXPECT_EQ(200, transfer.StatusCode);
    EXPECT_EQ(L"OK", transfer.StatusText);

    ASSERT_TRUE(transfer.GetURL(L"127.0.0.1:" + server.port(), 0, L"2*"));
    EXPECT_EQ("GET / HTTP/1.0", request_line(server.only_request_since(before + 1)));
}

TEST(Transfer, ReadsTheBodyOnlyWhenTheStatusMatches) {
    test::local_http_server server;
    const struct {
        const wchar_t* path;
        const wchar_t* required;
        bool fetched;
        std::int32_t status;
        const wchar_t* reason;
    } cases[] = {
        {L"x?size=4", L"2*", true, 200, L"OK"},
        {L"x?size=4", L"200", true, 200, L"OK"},
        {L"x?size=4", L"", false, 200, L"OK"},
        {L"x?size=4&status=204", L"2##", true, 204, L"No Content"},
        {L"x?size=4&status=404", L"2*", false, 404, L"Not Found"},
        {L"x?size=4&status=404", L"4*", true, 404, L"Not Found"},
        {L"x?size=4&status=500", L"[!2]*", true, 500, L"Internal Server Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.path)) << " "
                                        << testing::PrintToString(std::wstring(c.required)));
        Transfer transfer;
        EXPECT_EQ(c.fetched, transfer.GetURL(server.url(c.path), 0, c.required));
        EXPECT_EQ(c.status, transfer.StatusCode);
        EXPECT_EQ(c.reason, transfer.StatusText);
        if (c.fetched) {
            EXPECT_EQ(body_of(4), text_of(transfer.Buffer));
        } else {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(transfer.Buffer));
        }
    }
}

TEST(Transfer, SendsTheBodyOnlyForPost) {
    test::local_http_server server;
    const struct {
        std::int32_t method;
        const char* line;
        const char* body;
    } cases[] = {
        {1, "GET /m HTTP/1.0", ""},
        {2, "POST /m HTTP/1.0", "Note=x%20y"},
        {3, "PUT /m HTTP/1.0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method);
        Transfer transfer;
        add(transfer, L"Note:x y");
        transfer.InitializeSession();
        transfer.RequestMethod = static_cast<request_method>(c.method);
        const std::size_t before = server.request_count();
        EXPECT_TRUE(transfer.GetURL(server.url(L"m"), 0, L"2*"));
        const std::string request = server.only_request_since(before);
        EXPECT_EQ(c.line, request_line(request));
        EXPECT_EQ(c.body, request_body(request));
        EXPECT_EQ(c.method == 2,
                  has_header(request, "Content-Type: application/x-www-form-urlencoded"));
    }
}

TEST(Transfer, KeepsItsSessionOpenUntilANewOneReplacesIt) {
    test::local_http_server server;
    Transfer transfer;
    EXPECT_TRUE(transfer.GetURL(server.url(L"first?size=2"), 0, L"2*"));
    EXPECT_TRUE(transfer.GetURL(server.url(L"again?size=2"), 0, L"2*"));
    transfer.InitializeSession();
    EXPECT_TRUE(transfer.GetURL(server.url(L"new?size=2"), 0, L"2*"))
        << testing::PrintToString(transfer.StatusText);
    transfer.TerminateSession();
    EXPECT_TRUE(transfer.GetURL(server.url(L"reopened?size=2"), 0, L"2*"));
}

TEST(Transfer, AnEmptyBodyIsAnEmptyTextOrAnEmptyArray) {
    test::local_http_server server;
    Transfer transfer;
    EXPECT_TRUE(transfer.GetURL(server.url(L"empty"), 0, L"2*"));
    EXPECT_EQ(L"", text_of(transfer.Buffer));
    EXPECT_TRUE(transfer.GetURL(server.url(L"empty"), 1, L"2*"));
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&transfer.Buffer);
    ASSERT_NE(nullptr, bytes);
    EXPECT_TRUE(bytes->empty());
}

TEST(Transfer, ABodyCutShortIsAFailureAndLeavesNoFile) {
    test::local_http_server server;
    const std::wstring file = test::temp_path(L"tarquel_cut_short.bin");
    Transfer transfer;
    EXPECT_FALSE(transfer.GetURL(server.url(L"x?size=5000&drop=body"), 0, L"2*"));
    EXPECT_EQ(-1, transfer.StatusCode);
    EXPECT_EQ(L"The connection with the server has been terminated.", transfer.StatusText);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(transfer.Buffer));

    EXPECT_FALSE(transfer.GetURLToFile(server.url(L"x?size=5000&drop=body"), file, L"2*"));
    EXPECT_EQ(L"The connection with the server has been terminated.", transfer.StatusText);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file.c_str()));
}

TEST(Transfer, AFileThatCannotBeOpenedGivesItsError) {
    test::local_http_server server;
    Transfer transfer;
    EXPECT_FALSE(
        transfer.GetURLToFile(server.url(L"x?size=10"), L"C:\\no such folder\\body.bin", L"2*"));
    EXPECT_EQ(76, transfer.StatusCode);
    EXPECT_EQ(L"Open local file failed 'Path not found'", transfer.StatusText);
}

TEST(Transfer, AWrongPortInTheUrlIsAnInvalidUrl) {
    Transfer transfer;
    EXPECT_FALSE(transfer.GetURL(L"http://127.0.0.1:99999/x", 0, L"2*"));
    EXPECT_EQ(-1, transfer.StatusCode);
    EXPECT_EQ(L"The URL is invalid.", transfer.StatusText);
}

TEST(Transfer, GoesThroughTheProxyOnlyWithCustomSettings) {
    test::local_http_server server;
    const struct {
        bool custom;
        bool use_proxy;
        const wchar_t* url;
        const char* line;
    } cases[] = {
        {true, true, L"http://diagnosis.invalid/proxied?size=2",
         "GET http://diagnosis.invalid:80/proxied?size=2 HTTP/1.0"},
        {true, false, nullptr, "GET /direct?size=2 HTTP/1.0"},
        {false, true, nullptr, "GET /direct?size=2 HTTP/1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "custom " << c.custom << " use " << c.use_proxy);
        Transfer transfer;
        transfer.CustomProxySettings = c.custom;
        transfer.UseProxy = c.use_proxy;
        transfer.ProxyServer = L"127.0.0.1";
        transfer.ProxyPort = std::stoi(server.port());
        const std::size_t before = server.request_count();
        EXPECT_TRUE(transfer.GetURL(c.url ? c.url : server.url(L"direct?size=2"), 0, L"2*"))
            << testing::PrintToString(transfer.StatusText);
        EXPECT_EQ(body_of(2), text_of(transfer.Buffer));
        EXPECT_EQ(c.line, request_line(server.only_request_since(before)));
    }
}

} // namespace
} // namespace tarquel
