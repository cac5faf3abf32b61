#pragma once
// Opening a web address with the program the system has registered for its scheme, started by
// the library itself. The shell would try the address as a path first: a folder named "http:"
// in the host's current folder with a program in it would be started in place of the browser,
// and a "%name%" in the address would be filled from the host's environment.
#include <string>

namespace tarquel {

// Starts the "open" command registered for `scheme` ("http", "https") with `address` as its one
// argument, where the command's placeholder stands. The program is the registered one: a full
// path as registered, or a bare name looked up in the system's folders alone, never in the
// current folder or along the search path. `address` must be one argument (no blank, quote or
// control character). False, with nothing started, when the scheme has no such command, the
// command cannot be read or names no program that exists, or the program does not start.
// Never throws but for want of memory.
bool open_with_scheme_handler(const std::wstring& scheme, const std::wstring& address);

} // namespace tarquel
