#pragma once
// The standard procedure error trap: a procedure's body runs inside it and marks each step it
// comes to; an unexpected run-time error shows the "Application Error" box naming the module,
// procedure and the source line of the step that failed, and is raised to the caller as error
// 65535.
#include <source_location>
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

// The step a trapped body is at: the source line where it last called mark, 0 before the first.
// The compiler supplies the line, so that no two steps share a number and a moved statement
// keeps naming itself.
class trap_line {
  public:
    // The statements from here to the next mark are the step under way.
    void mark(std::source_location here = std::source_location::current()) noexcept {
        number_ = static_cast<int>(here.line());
    }
    int number() const noexcept { return number_; }

  private:
    int number_ = 0;
};

template <typename Body>
decltype(auto) with_error_trap(std::wstring_view module, std::wstring_view procedure, Body&& body) {
    trap_line line;
    try {
        return std::forward<Body>(body)(line);
    } catch (...) {
        report_trapped_error(module, procedure, line.number());
    }
}

// Runs `body` in a Win32 callback, where no exception may pass: a failure is reported by the
// trap as in with_error_trap, naming the line of this call, and ends here; the callback goes on
// as though `body` had returned.
template <typename Body>
void in_callback(std::wstring_view module, std::wstring_view procedure, Body&& body,
                 std::source_location here = std::source_location::current()) noexcept {
    try {
        with_error_trap(module, procedure, [&](trap_line& line) {
            line.mark(here);
            std::forward<Body>(body)();
        });
    } catch (...) {
        // The trap has shown the failure; a callback has nobody to raise it to.
    }
}

} // namespace tarquel
