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

// Shows the trap's message for the current exception, as report_trapped_error does, for a
// failure that the caller then survives; raises nothing.
void show_trapped_error(std::wstring_view module, std::wstring_view procedure, int line) noexcept;

template <typename Body>
decltype(auto) with_error_trap(std::wstring_view module, std::wstring_view procedure, Body&& body) {
    int line = 0;
    try {
        return std::forward<Body>(body)(line);
    } catch (...) {
        report_trapped_error(module, procedure, line);
    }
}

// Runs `body` in a Win32 callback, where no exception may pass: a failure is reported by the
// trap as in with_error_trap and ends here, and the callback goes on as though `body` had
// returned.
template <typename Body>
void in_callback(std::wstring_view module, std::wstring_view procedure, Body&& body) noexcept {
    try {
        with_error_trap(module, procedure, [&](int& line) {
            line = 1;
            std::forward<Body>(body)();
        });
    } catch (...) {
        // The trap has shown the failure; a callback has nobody to raise it to.
    }
}

} // namespace tarquel
