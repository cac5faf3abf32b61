#pragma once
// The process's unhandled-exception filter as the tests look at it.
#include <windows.h>

namespace tarquel::test {

// The filter installed now, left installed.
inline LPTOP_LEVEL_EXCEPTION_FILTER installed_filter() noexcept {
    const LPTOP_LEVEL_EXCEPTION_FILTER current = ::SetUnhandledExceptionFilter(nullptr);
    ::SetUnhandledExceptionFilter(current);
    return current;
}

} // namespace tarquel::test
