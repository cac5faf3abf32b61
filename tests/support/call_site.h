#pragma once
// Where a test helper that asserts was called from, so that its failures name the test's line as
// well as its own.
#include <gtest/gtest.h>

namespace tarquel::test {

// Taken as a helper's last argument and left to its default, it holds the place of the call.
// The helper opens `const testing::ScopedTrace trace(at.file, at.line, "called here");` first.
struct call_site {
    call_site(const char* file = __builtin_FILE(), int line = __builtin_LINE()) noexcept
        : file(file), line(line) {}

    const char* file;
    int line;
};

} // namespace tarquel::test
