#pragma once
// Web addresses that come from outside (a diagnosis site's reply, an application's setting) and
// are to be opened: parsed as an absolute URL and written out in one canonical form.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarquel {

// The longest address, as received and as written out, that is opened. Wine's shell (8.0) builds
// a browser's command line in 1,024 characters and overflows its stack on a target of about 980,
// which ends the host; 900 leaves room for the browser's own command wherever a browser hands
// the address on through the shell.
inline constexpr std::size_t web_address_limit = 900;

// `address` as one exact URL when it is an "http" or "https" URL with a host: scheme and host in
// lower case, a port written only when it is not the scheme's own, an empty path as "/", the
// path's "." and ".." segments resolved, percent escapes with upper-case digits, escapes of
// letters, digits and "-._~" decoded, and characters that a URL cannot hold as they are (non-ASCII
// as UTF-8) escaped. Empty when it is anything else: another scheme, no "//" or no host, a user
// name or password, a port that is no port, a malformed escape or "%00", a backslash, blank,
// double quote or control character anywhere, a segment of dots alone left in it (a file path
// would climb with it), more than `web_address_limit` characters before or after. Never throws
// but for want of memory.
std::optional<std::wstring> canonical_web_address(std::wstring_view address);

} // namespace tarquel
