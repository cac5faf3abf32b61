// Web addresses from outside, as a table of what is received and what is opened.
#include "transport/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace tarquel {
namespace {

const std::wstring refused = L"(not opened)";

std::wstring opened(std::wstring_view address) {
    return canonical_web_address(address).value_or(refused);
}

TEST(WebAddress, OpensOneCanonicalFormOfHttpAndHttpsAddressesOnly) {
    const std::wstring host = L"http://127.0.0.1/";
    const std::wstring longest = host + std::wstring(web_address_limit - host.size(), L'a');
    const struct {
        const char* row;
        std::wstring address;
        std::wstring canonical;
    } rows[] = {
        {"plain", L"http://fix.example/fix/42", L"http://fix.example/fix/42"},
        {"secure, port, path and query", L"https://fix.example:8443/a/b?q=1&r=a:b/c?d",
         L"https://fix.example:8443/a/b?q=1&r=a:b/c?d"},
        {"scheme and host in capitals, path kept", L"HTTP://Fix.EXAMPLE/Fix/42",
         L"http://fix.example/Fix/42"},
        {"mixed-case scheme", L"hTtPs://fix.example", L"https://fix.example/"},
        {"no path: \"/\"", L"http://fix.example", L"http://fix.example/"},
        {"query without path", L"http://fix.example?x=1", L"http://fix.example/?x=1"},
        {"the scheme's own port goes", L"https://fix.example:443/x", L"https://fix.example/x"},
        {"port 80 of http goes", L"http://fix.example:0080/x", L"http://fix.example/x"},
        {"port 80 of https stays", L"https://fix.example:80/x", L"https://fix.example:80/x"},
        {"an empty port goes", L"http://fix.example:/x", L"http://fix.example/x"},
        {"the highest port", L"http://h:65535/", L"http://h:65535/"},
        {"port 0", L"http://h:0/", refused},
        {"port beyond 65535", L"http://h:65536/", refused},
        {"a port that is not a number", L"http://h:8o/", refused},
        {"dot segments are resolved", L"http://h/a/./b/../../c/./d/..", L"http://h/c/"},
        {"dot segments cannot climb above the root", L"http://127.0.0.1/../../../../tmp/x.exe",
         L"http://127.0.0.1/tmp/x.exe"},
        {"escaped dots are dot segments", L"http://h/a/%2e%2E/b", L"http://h/b"},
        {"three dots in the path", L"http://h/.../x", refused},
        {"dots alone in the query", L"http://127.0.0.1/?/../../../x.exe", refused},
        {"dots alone in the fragment", L"http://h/#/..", refused},
        {"dots within a query piece are fine", L"http://h/?next=../page",
         L"http://h/?next=../page"},
        {"escapes get upper-case digits", L"http://h/a%2fb%c3%a9", L"http://h/a%2Fb%C3%A9"},
        {"escaped letters, digits and -._~ are decoded", L"http://h/%41%7e%2D%5f%31",
         L"http://h/A~-_1"},
        {"escaped backslashes stay escaped", L"http://h/..%5c..%5cx.exe",
         L"http://h/..%5C..%5Cx.exe"},
        {"characters outside URLs are escaped", L"http://h/<a>{b}|c^d`e[f]?<q>#x#y",
         L"http://h/%3Ca%3E%7Bb%7D%7Cc%5Ed%60e%5Bf%5D?%3Cq%3E#x%23y"},
        {"non-ASCII as UTF-8", L"http://h/caf\u00e9/\u20ac?\U0001F600",
         L"http://h/caf%C3%A9/%E2%82%AC?%F0%9F%98%80"},
        {"sub-delimiters, \":\" and \"@\" stay in the path", L"http://h/!$&'()*+,;=:@",
         L"http://h/!$&'()*+,;=:@"},
        {"an escaped percent sign stays", L"http://h/100%25", L"http://h/100%25"},
        {"IPv6", L"http://[::1]:8080/x", L"http://[::1]:8080/x"},
        {"IPv6 in capitals, with IPv4 at the end", L"http://[::FFFF:1.2.3.4]/",
         L"http://[::ffff:1.2.3.4]/"},
        {"IPv6, all eight groups", L"http://[1:2:3:4:5:6:7:8]/", L"http://[1:2:3:4:5:6:7:8]/"},
        {"IPv6 with nine groups", L"http://[1:2:3:4:5:6:7:8:9]/", refused},
        {"IPv6 shortened twice", L"http://[1::2::3]/", refused},
        {"IPv6 with a zone", L"http://[fe80::1%25eth0]/", refused},
        {"IPv6 not closed", L"http://[::1/", refused},
        {"text after IPv6", L"http://[::1]x/", refused},
        {"not IPv6 in brackets", L"http://[fix.example]/", refused},
        {"backslashes: a path to a program", L"http://127.0.0.1/..\\..\\..\\..\\tmp\\x.exe",
         refused},
        {"arguments after a quote", L"http://x\" \"C:\\path\\x.exe\" \"y", refused},
        {"a blank", L"http://h/a b", refused},
        {"a blank before the address", L" http://h/", refused},
        {"a quote", L"http://h/a\"b", refused},
        {"an escaped zero", L"http://h/a%00b", refused},
        {"an embedded zero", std::wstring(L"http://h/a\0b", 12), refused},
        {"a tab", L"http://h/a\tb", refused},
        {"a line break", L"http://h/a\r\nb", refused},
        {"DEL", L"http://h/a\x7f", refused},
        {"a C1 control", L"http://h/a\u0085", refused},
        {"a lone surrogate", std::wstring(L"http://h/a") + wchar_t(0xD800), refused},
        {"a malformed escape", L"http://h/a%2", refused},
        {"an escape that is no number", L"http://h/a%zz", refused},
        {"a user name and password", L"http://ann:secret@127.0.0.1/fix", refused},
        {"a user name", L"http://ann@127.0.0.1/fix", refused},
        {"an escaped at sign in the host", L"http://ann%40h/", refused},
        {"no \"//\"", L"http:x", refused},
        {"one \"/\"", L"http:/x", refused},
        {"no host", L"http:///x", refused},
        {"a host of dots", L"http://../../tmp/x.exe", refused},
        {"an empty label", L"http://fix..example/", refused},
        {"a trailing dot", L"http://fix.example./", refused},
        {"a non-ASCII host", L"http://caf\u00e9.example/", refused},
        {"other schemes", L"file:///C:/windows/notepad.exe", refused},
        {"a scheme that only begins with http", L"httpx://h/", refused},
        {"javascript", L"javascript:alert(1)", refused},
        {"a path", L"C:\\windows\\notepad.exe", refused},
        {"a program name", L"notepad", refused},
        {"empty", L"", refused},
        {"the longest address", longest, longest},
        {"one character more", longest + L"a", refused},
        {"2,049 characters", host + std::wstring(2049 - host.size(), L'a'), refused},
        {"short, but too long once escaped",
         host + std::wstring((web_address_limit - host.size()) / 3 + 1, L'<'), refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const std::wstring result = opened(row.address);
        EXPECT_EQ(row.canonical, result);
        if (result != refused) {
            EXPECT_EQ(result, opened(result)) << "the canonical form is its own";
        }
    }
}

} // namespace
} // namespace tarquel
