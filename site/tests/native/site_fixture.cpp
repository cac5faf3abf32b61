/*
 * Gives each test site a store of its own, talks to the site over a plain loopback socket, and
 * builds the form bodies that the library posts. An environment variable picks the store: SQLite
 * in memory without it, a fresh PostgreSQL schema with it.
 */
#include "site_fixture.h"

#include "site/store/postgres_database.h"
#include "site/store/sqlite_database.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarquel::site::testing {

namespace {

// Closes the socket on every way out of raw(). A copy would close the same descriptor twice, so
// pass it by reference.
struct socket_owner {
    int fd;
    ~socket_owner() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::unique_ptr<database> served_site::test_database() {
    const char* state = std::getenv("TARQUEL_TEST_POSTGRES_STATE");
    if (!state || !*state)
        return std::make_unique<sqlite_database>(":memory:");
    std::string address;
    std::ifstream(std::string(state) + "/address") >> address;
    static std::atomic<int> made{0};
    // The process number separates test processes and the counter separates sites within one, so
    // no two share a schema.
    const std::string schema = "test_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    postgres_database(address, {}).query("CREATE SCHEMA " + schema, {});
    // The address must already have a query part, since this adds to it with "&". %3D is an
    // encoded "=", and the search path sends unqualified table names to the new schema.
    return std::make_unique<postgres_database>(address + "&options=-csearch_path%3D" + schema,
                                               pool_settings{});
}

std::string served_site::raw(const std::string& request, std::chrono::milliseconds pause_per_byte,
                             std::size_t at_once) const {
    socket_owner s{::socket(AF_INET, SOCK_STREAM, 0)};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return "(no connection)";
    // Without a pause at_once is ignored and the request goes out whole.
    at_once = pause_per_byte.count() == 0 ? request.size() : std::min(at_once, request.size());
    ::send(s.fd, request.data(), at_once, MSG_NOSIGNAL);
    for (std::size_t i = at_once; i < request.size(); ++i) {
        std::this_thread::sleep_for(pause_per_byte);
        // MSG_NOSIGNAL turns a connection closed by the site into an error instead of a signal
        // that ends the process. The answer is still read afterwards.
        if (::send(s.fd, &request[i], 1, MSG_NOSIGNAL) != 1)
            break;
    }
    std::string answer;
    char buffer[4096];
    ssize_t got = 0;
    // Ends when the site closes or the read fails, so a connection kept alive holds the test here
    // until then.
    while ((got = ::recv(s.fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    return answer;
}

std::string library_body(const std::vector<std::wstring>& items) {
    std::string ascii;
    // Each character is narrowed to one Latin-1 byte before it is encoded, so é (0xE9) is sent as
    // one byte, not as UTF-8. Values must stay below 0x100.
    for (const wchar_t c : form_body(items, [](std::wstring_view value) {
             std::string latin1;
             for (const wchar_t v : value)
                 latin1.push_back(static_cast<char>(v));
             return encode_form_value(latin1);
         }))
        ascii.push_back(static_cast<char>(c));
    return ascii;
}

std::vector<std::wstring> library_items(std::wstring routine) {
    return {L"ProjectName:Orders",
            L"ProjectVersion:1.2.0",
            L"Module:modPrint",
            L"Routine:" + routine,
            L"LineNumber:120",
            L"ErrorNumber:9",
            L"ErrorDescription:Subscript out of range",
            L"Context:<Count>5</Count>\r\n",
            L"DLLVersions:",
            L"OS_Name:Windows 10",
            L"OS_Version:10.0",
            L"OS_Build:19045",
            L"UserLoginName:ann",
            L"XML:<ErrorReport>\r\n</ErrorReport>\r\n",
            L"UserFullName:Ann",
            L"UserEmailAddress:ann@example.com",
            L"UserNotes:",
            L"ProxyServer:",
            L"ProxyPort:0",
            L"UseProxy:False",
            L"CustomProxySettings:False",
            L"IsRefresh:False"};
}

} // namespace tarquel::site::testing
