// A web address to be opened: the input is the address. Whatever comes out is an http or https
// URL of printable ASCII within the limit, with a host and no user name, no character that ends a
// command-line argument or breaks a path, well-formed upper-case escapes and no "%00", no piece
// of dots alone that a file path would climb with, and it is its own canonical form.
#include "tests/fuzz/fuzz_input.h"
#include "transport/web_address.h"

#include <cstdint>
#include <string>

namespace {

using tarquel::fuzz::check;

bool upper_hex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'); }

void check_canonical(std::wstring_view address, const std::wstring& url) {
    check(address.size() <= tarquel::web_address_limit, "only an address within the limit");
    check(url.size() <= tarquel::web_address_limit, "the canonical form is within the limit");
    const bool secure = url.rfind(L"https://", 0) == 0;
    check(secure || url.rfind(L"http://", 0) == 0, "http or https, in lower case, with \"//\"");
    for (std::size_t i = 0; i < url.size(); ++i) {
        const wchar_t c = url[i];
        check(c > L' ' && c < 0x7F && c != L'"' && c != L'\\',
              "printable ASCII without blank, quote or backslash");
        if (c == L'%') {
            check(i + 2 < url.size() && upper_hex(url[i + 1]) && upper_hex(url[i + 2]),
                  "escapes of two upper-case hexadecimal digits");
            check(url.compare(i, 3, L"%00") != 0, "no escaped zero");
        }
    }
    const std::size_t start = secure ? 8 : 7;
    const std::size_t authority_end = url.find_first_of(L"/?#", start);
    check(authority_end != std::wstring::npos && url[authority_end] == L'/',
          "a path follows the host");
    const std::wstring_view authority = std::wstring_view(url).substr(start, authority_end - start);
    check(!authority.empty() && authority.front() != L':', "a host");
    check(authority.find(L'@') == std::wstring_view::npos, "no user name or password");
    for (const wchar_t c : authority)
        check(!(c >= L'A' && c <= L'Z'), "the host in lower case");
    std::size_t piece = authority_end + 1;
    while (piece <= url.size()) {
        const std::size_t end = std::min(url.find(L'/', piece), url.size());
        const std::wstring_view text = std::wstring_view(url).substr(piece, end - piece);
        check(text.size() < 2 || text.find_first_not_of(L'.') != std::wstring_view::npos,
              "no piece of dots alone");
        piece = end + 1;
    }
    const std::optional<std::wstring> again = tarquel::canonical_web_address(url);
    check(again && *again == url, "the canonical form is its own");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring address =
        tarquel::fuzz::utf16_text({reinterpret_cast<const char*>(data), size});
    if (const std::optional<std::wstring> url = tarquel::canonical_web_address(address))
        check_canonical(address, *url);
    return 0;
}
