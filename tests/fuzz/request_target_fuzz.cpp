// The URL split: the input is a URL. The parts must put the lower-cased URL back together: an
// optional scheme, the host, an optional ":" and port, and "/" and the object when there is one.
// The proxy choice is fed the same text as its server and the first bytes as its switches, and
// the text is read as a proxy list too: each server found has a host and a port.
#include "tests/fuzz/fuzz_input.h"
#include "transport/request_target.h"

#include <cstring>

namespace {

// Only A to Z count as upper case, the same range that check_url lowers, so other capital letters
// pass through both unchanged.
bool has_upper_case(std::wstring_view text) {
    for (const wchar_t c : text) {
        if (c >= L'A' && c <= L'Z')
            return true;
    }
    return false;
}

// Takes the parsed parts as a claim about the URL and walks a lowered copy of it from left to
// right, using up scheme, host, port and object in turn.
void check_url(std::wstring_view url) {
    using tarquel::fuzz::check;
    const tarquel::url_target target = tarquel::parse_url(url);
    check(!has_upper_case(target.host) && !has_upper_case(target.object),
          "the parts are lower-cased");
    check(target.host.find(L'/') == std::wstring::npos, "the host holds no \"/\"");
    check(target.valid == (target.port != 0), "a valid target has a port");

    std::wstring rest(url);
    for (wchar_t& c : rest) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    // compare looks at no more than the characters present, so a URL shorter than the scheme is
    // simply unequal.
    const bool https = rest.compare(0, 8, L"https://") == 0;
    check(target.secure == https, "https, and only https, is secure");
    if (https)
        rest.erase(0, 8);
    else if (rest.compare(0, 7, L"http://") == 0)
        rest.erase(0, 7);
    // Proving the host a prefix of the rest also keeps its length within the text for the substr
    // that follows.
    check(rest.compare(0, target.host.size(), target.host) == 0, "the URL goes on with the host");
    std::wstring_view after_host = std::wstring_view(rest).substr(target.host.size());
    if (!after_host.empty() && after_host.front() == L':') {
        const std::size_t slash = after_host.find(L'/');
        // The slash is counted from the ":", so the digits are one fewer than its position: in
        // ":8080/a" it stands at 5 and the port takes 4 characters.
        const std::wstring_view digits = after_host.substr(
            1, slash == std::wstring_view::npos ? std::wstring_view::npos : slash - 1);
        // stoul throws on text that does not begin with a number, so the port is compared only
        // when the target was accepted.
        if (target.valid && !digits.empty())
            check(std::stoul(std::wstring(digits)) == target.port, "the port is the one written");
        // Leaves the text from the "/" on, or nothing, which is also what the branch without a
        // port hands to the object checks.
        after_host.remove_prefix(slash == std::wstring_view::npos ? after_host.size() : slash);
        if (digits.empty())
            check(target.port == (https ? 443 : 80), "\"host:\" keeps the default port");
    } else {
        check(target.port == (https ? 443 : 80), "no port written: the default port");
    }
    if (after_host.empty()) {
        check(target.object.empty(), "no object without a \"/\"");
    } else {
        check(after_host.front() == L'/', "the host ends at \"/\" or \":\"");
        check(after_host.substr(1) == target.object, "the object is the rest after the \"/\"");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring url = tarquel::fuzz::utf16_text({reinterpret_cast<const char*>(data), size});
    check_url(url);
    for (const tarquel::url_target& server : tarquel::proxy_servers(url)) {
        tarquel::fuzz::check(!server.host.empty() && server.valid && server.object.empty(),
                             "each proxy server with a host and a port");
        tarquel::fuzz::check(server.host.find_first_of(L"; \t=") == std::wstring::npos,
                             "one entry's server");
    }
    if (size >= 5) {
        std::int32_t port = 0;
        std::memcpy(&port, data + 1, sizeof port);
        const tarquel::proxy_choice proxy =
            tarquel::choose_proxy(data[0] & 1, data[0] & 2, url, port);
        tarquel::fuzz::check(proxy.access_type == 3 ? proxy.proxy.compare(0, url.size(), url) == 0
                                                    : proxy.proxy.empty(),
                             "a proxy only when one is chosen, with the server named");
    }
    return 0;
}
