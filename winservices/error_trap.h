#pragma once
// The standard procedure error trap: a procedure's body runs inside it and numbers its statements
// by assigning to `line`; an unexpected run-time error shows the "Application Error" box naming
// the module, procedure and statement, and is raised to the caller as error 65535.
#include <string_view>
#include <utility>

namespace tarquel {

// Shows the trap's message for the current exception and raises error 65535. An error 65535
// coming from an inner trap has been reported already and passes on without a second message.
[[noreturn]] void report_trapped_error(std::wstring_view module, std::wstring_view procedure,
                                       int line);

template <typename Body>
decltype(auto) with_error_trap(std::wstring_view module, std::wstring_view procedure, Body&& body) {
    int line = 0;
    try {
        return std::forward<Body>(body)(line);
    } catch (...) {
        report_trapped_error(module, procedure, line);
    }
}

} // namespace tarquel
