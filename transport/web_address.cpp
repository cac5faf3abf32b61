/*
 * Checks an http or https address and rewrites it in one canonical spelling, or returns nothing
 * when a part is not acceptable. canonical_web_address refuses certain characters first, then
 * splits off scheme, authority, path, query and fragment. The authority passes the host and port
 * checks, while the other parts pass through append_part. Escapes are normalised before the path
 * loses its dot segments, so that an escaped dot counts as a dot.
 */
#include "transport/web_address.h"

#include <algorithm>
#include <cstdint>

namespace tarquel {

namespace {

bool is_letter(wchar_t c) noexcept { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool is_digit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; callers test the sign before
// using the value.
int hex_value(wchar_t c) noexcept {
    if (is_digit(c))
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Folds ASCII letters only, so the result does not depend on the locale.
wchar_t lower(wchar_t c) noexcept {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Only `text` is folded, so `lower_case` must already be in lower case.
bool equal_ignoring_case(std::wstring_view text, std::wstring_view lower_case) noexcept {
    if (text.size() != lower_case.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lower_case[i])
            return false;
    return true;
}

// Characters that end a command-line argument or break a path apart wherever they stand, and the
// control characters (C0, DEL, C1).
bool refused(wchar_t c) noexcept {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == L' ' || c == L'"' || c == L'\\';
}

// RFC 3986: letters, digits and "-._~" mean the same escaped or not.
bool unreserved(std::uint32_t c) noexcept {
    // The range test comes first because the casts may narrow: with a 16-bit wchar_t, 0x10041
    // would otherwise pass as "A".
    return c < 0x80 && (is_letter(static_cast<wchar_t>(c)) || is_digit(static_cast<wchar_t>(c)) ||
                        c == '-' || c == '.' || c == '_' || c == '~');
}

// What stands for itself in a path (and, with "?", in a query or fragment): the unreserved
// characters, the sub-delimiters, ":", "@" and "/".
bool kept(wchar_t c, bool after_path) noexcept {
    constexpr std::wstring_view others = L"!$&'()*+,;=:@/";
    // "#" is not in the list, so a second one inside a fragment is written as "%23".
    return unreserved(c) || others.find(c) != std::wstring_view::npos || (after_path && c == L'?');
}

// Expects a value of 0 to 255 and writes upper-case digits, so "%2f" and "%2F" end up the same.
void append_escaped(std::wstring& out, std::uint32_t byte) {
    constexpr wchar_t digits[] = L"0123456789ABCDEF";
    out += L'%';
    out += digits[(byte >> 4) & 0xF];
    out += digits[byte & 0xF];
}

// Appends `part` (a path, query or fragment) in canonical form; false when it holds a malformed
// escape, "%00" or a lone surrogate.
bool append_part(std::wstring& out, std::wstring_view part, bool after_path) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const wchar_t c = part[i];
        if (c == L'%') {
            // Both digits must lie inside this part: "%4" at its end is refused.
            if (i + 2 >= part.size())
                return false;
            const int high = hex_value(part[i + 1]), low = hex_value(part[i + 2]);
            if (high < 0 || low < 0)
                return false;
            const auto byte = static_cast<std::uint32_t>(high * 16 + low);
            if (byte == 0)
                return false;
            // "%7E" becomes "~", but "%2F" stays escaped, since a bare "/" would add a path
            // separator.
            if (unreserved(byte))
                out += static_cast<wchar_t>(byte);
            else
                append_escaped(out, byte);
            // Skips the two digits; the loop's own step passes the "%".
            i += 2;
        } else if (c < 0x80) {
            if (kept(c, after_path))
                out += c;
            else
                append_escaped(out, c);
        } else {
            std::uint32_t code = c;
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 >= part.size() || part[i + 1] < 0xDC00 || part[i + 1] > 0xDFFF)
                    return false;
                // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (part[i + 1] - 0xDC00u);
                ++i;
            } else if ((c >= 0xDC00 && c <= 0xDFFF) || code > 0x10FFFF) {
                return false;
            }
            // Writes the code point as escaped UTF-8, the lead byte first. U+00E9 takes two bytes,
            // "%C3%A9", and U+20AC three, "%E2%82%AC". The last byte is the same for each length
            // and is appended after the branches.
            if (code < 0x800) {
                append_escaped(out, 0xC0 | (code >> 6));
            } else if (code < 0x10000) {
                append_escaped(out, 0xE0 | (code >> 12));
                append_escaped(out, 0x80 | ((code >> 6) & 0x3F));
            } else {
                append_escaped(out, 0xF0 | (code >> 18));
                append_escaped(out, 0x80 | ((code >> 12) & 0x3F));
                append_escaped(out, 0x80 | ((code >> 6) & 0x3F));
            }
            append_escaped(out, 0x80 | (code & 0x3F));
        }
    }
    return true;
}

// RFC 3986, 5.2.4, for a path that begins with "/".
std::wstring without_dot_segments(std::wstring_view path) {
    std::wstring out;
    while (!path.empty()) {
        // Removes two characters, not three, so that the rest still begins with "/", as each turn
        // of the loop expects.
        if (path.substr(0, 3) == L"/./") {
            path.remove_prefix(2);
        } else if (path == L"/.") {
            path = L"/";
        } else if (path.substr(0, 4) == L"/../" || path == L"/..") {
            // Drops the last segment already written: for "/a/b/../c", `out` goes from "/a/b" to
            // "/a" and the rest is "/c", giving "/a/c". At the root there is nothing to drop, so
            // "/../x" gives "/x".
            path = path.size() == 3 ? std::wstring_view(L"/") : path.substr(3);
            const std::size_t last = out.rfind(L'/');
            out.erase(last == std::wstring::npos ? 0 : last);
        } else {
            // The search starts after the leading "/", so a segment carries its own slash and the
            // empty segment in "/a//b" is kept.
            const std::size_t next = path.find(L'/', 1);
            const std::wstring_view segment = path.substr(0, next);
            out += segment;
            path.remove_prefix(segment.size());
        }
    }
    return out;
}

// A piece between two "/" that is dots alone, which a file path would read as a step up.
bool has_dots_alone(std::wstring_view text) noexcept {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(L'/', start), text.size());
        const std::wstring_view piece = text.substr(start, end - start);
        // A single dot passes. Three or more dots are caught here, because without_dot_segments
        // treats them as an ordinary name.
        if (piece.size() >= 2 && piece.find_first_not_of(L'.') == std::wstring_view::npos)
            return true;
        // Moves past the "/"; after the last piece this exceeds the size and ends the loop.
        start = end + 1;
    }
    return false;
}

// True for an empty text, so the caller tests for that itself.
bool all_hex(std::wstring_view text) noexcept {
    for (const wchar_t c : text)
        if (hex_value(c) < 0)
            return false;
    return true;
}

// Four decimal numbers of 0 to 255 without leading zeros, joined by ".".
bool ipv4_address(std::wstring_view text) noexcept {
    for (int part = 0; part < 4; ++part) {
        // The last number takes whatever is left, so in "1.2.3.4.5" it is "4.5" and fails on the
        // dot.
        const std::size_t end = part == 3 ? text.size() : text.find(L'.');
        if (end == std::wstring_view::npos)
            return false;
        const std::wstring_view number = text.substr(0, end);
        if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == L'0'))
            return false;
        int value = 0;
        for (const wchar_t c : number) {
            if (!is_digit(c))
                return false;
            value = value * 10 + (c - L'0');
        }
        if (value > 255)
            return false;
        text.remove_prefix(part == 3 ? end : end + 1);
    }
    return text.empty();
}

// RFC 4291's text form: eight groups of one to four hexadecimal digits, one run of them shortened
// to "::", the last two perhaps written as an IPv4 address.
bool ipv6_address(std::wstring_view text) noexcept {
    int groups = 0;
    bool shortened = false;
    std::size_t at = 0;
    // A leading "::" is the only way to begin with a colon. "::" alone is accepted, with no groups
    // counted.
    if (text.substr(0, 2) == L"::") {
        shortened = true;
        at = 2;
    } else if (text.substr(0, 1) == L":") {
        return false;
    }
    while (at < text.size()) {
        const std::size_t colon = text.find(L':', at);
        const std::size_t end = colon == std::wstring_view::npos ? text.size() : colon;
        const std::wstring_view piece = text.substr(at, end - at);
        // A dotted address is tried only in the last piece, where its 32 bits stand for two groups
        // of 16.
        if (colon == std::wstring_view::npos && piece.find(L'.') != std::wstring_view::npos) {
            if (!ipv4_address(piece))
                return false;
            groups += 2;
            break;
        }
        if (piece.empty() || piece.size() > 4 || !all_hex(piece))
            return false;
        ++groups;
        if (colon == std::wstring_view::npos)
            break;
        at = colon + 1;
        // A second colon here is the "::" of the middle or end, allowed once. A single colon at
        // the end, as in "1:", is refused.
        if (at < text.size() && text[at] == L':') {
            if (shortened)
                return false;
            shortened = true;
            ++at;
        } else if (at == text.size()) {
            return false;
        }
    }
    return shortened ? groups <= 7 : groups == 8;
}

// A host name: labels of letters, digits, "-" and "_" joined by single dots.
bool host_name(std::wstring_view text) noexcept {
    if (text.empty())
        return false;
    // Starts as true so that a leading dot is refused just like the double dot in "a..b"; the
    // final return refuses a trailing one.
    bool label_empty = true;
    for (const wchar_t c : text) {
        if (c == L'.') {
            if (label_empty)
                return false;
            label_empty = true;
        } else if (is_letter(c) || is_digit(c) || c == L'-' || c == L'_') {
            label_empty = false;
        } else {
            return false;
        }
    }
    return !label_empty;
}

// The port written after the host, as it is written out: empty for none or the scheme's own.
std::optional<std::wstring> canonical_port(std::wstring_view digits, bool secure) {
    if (digits.empty())
        return std::wstring();
    std::uint32_t value = 0;
    for (const wchar_t c : digits) {
        if (!is_digit(c))
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - L'0');
        // Tested after each digit, so the value never grows past 655359 and a long row of digits
        // cannot overflow it.
        if (value > 65535)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    if (value == (secure ? 443u : 80u))
        return std::wstring();
    // Leading zeros vanish through the number: "08080" is written as ":8080", and "0080" counts as
    // port 80.
    return L":" + std::to_wstring(value);
}

// The host and port of `authority` as written out; empty when they are not a host and a port.
std::optional<std::wstring> canonical_authority(std::wstring_view authority, bool secure) {
    // A user name or password has no place in an address that is opened for the user, and an
    // escape none in a host.
    if (authority.find_first_of(L"@%") != std::wstring_view::npos)
        return std::nullopt;
    std::wstring_view host = authority, port;
    if (authority.substr(0, 1) == L"[") {
        const std::size_t close = authority.find(L']');
        if (close == std::wstring_view::npos || !ipv6_address(authority.substr(1, close - 1)))
            return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::wstring_view after = authority.substr(close + 1);
        // Only a port may follow the bracket, so "[::1]x" is refused.
        if (!after.empty() && after[0] != L':')
            return std::nullopt;
        port = after.substr(after.empty() ? 0 : 1);
    } else {
        // The first colon ends the host. In "a:1:2" the port is then "1:2", which canonical_port
        // refuses.
        const std::size_t colon = authority.find(L':');
        host = authority.substr(0, colon);
        if (colon != std::wstring_view::npos)
            port = authority.substr(colon + 1);
        if (!host_name(host))
            return std::nullopt;
    }
    const std::optional<std::wstring> written_port = canonical_port(port, secure);
    if (!written_port)
        return std::nullopt;
    // Lower-cases the hexadecimal digits of a bracketed address too, so "[::AB]" and "[::ab]" come
    // out alike.
    std::wstring out;
    for (const wchar_t c : host)
        out += lower(c);
    return out + *written_port;
}

} // namespace

std::optional<std::wstring> canonical_web_address(std::wstring_view address) {
    // Tested again on the result, because escaping lengthens the text: one U+20AC becomes nine
    // characters.
    if (address.size() > web_address_limit)
        return std::nullopt;
    for (const wchar_t c : address)
        if (refused(c))
            return std::nullopt;
    const std::size_t colon = address.find(L':');
    if (colon == std::wstring_view::npos)
        return std::nullopt;
    const std::wstring_view scheme = address.substr(0, colon);
    const bool secure = equal_ignoring_case(scheme, L"https");
    if (!secure && !equal_ignoring_case(scheme, L"http"))
        return std::nullopt;
    std::wstring_view rest = address.substr(colon + 1);
    if (rest.substr(0, 2) != L"//")
        return std::nullopt;
    rest.remove_prefix(2);

    // The authority runs to the first of these or to the end; min turns "not found" into the size.
    const std::size_t authority_end = std::min(rest.find_first_of(L"/?#"), rest.size());
    const std::optional<std::wstring> authority =
        canonical_authority(rest.substr(0, authority_end), secure);
    if (!authority)
        return std::nullopt;
    rest.remove_prefix(authority_end);

    const std::size_t hash = std::min(rest.find(L'#'), rest.size());
    // Bounded by `hash`, since a "?" after "#" belongs to the fragment: "/a#b?c" has no query.
    const std::size_t question = std::min(rest.find(L'?'), hash);
    std::wstring path;
    if (!append_part(path, rest.substr(0, question), false))
        return std::nullopt;
    std::wstring tail = without_dot_segments(path.empty() ? std::wstring(L"/") : path);
    if (question < hash) {
        tail += L'?';
        if (!append_part(tail, rest.substr(question + 1, hash - question - 1), true))
            return std::nullopt;
    }
    if (hash < rest.size()) {
        tail += L'#';
        if (!append_part(tail, rest.substr(hash + 1), true))
            return std::nullopt;
    }
    // Covers query and fragment as well: "?x/../y" is refused, as its dots were not removed.
    if (has_dots_alone(tail))
        return std::nullopt;
    std::wstring canonical = (secure ? L"https://" : L"http://") + *authority + tail;
    if (canonical.size() > web_address_limit)
        return std::nullopt;
    return canonical;
}

} // namespace tarquel
