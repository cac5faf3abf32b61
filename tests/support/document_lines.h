/*
 * Splits text at CR LF and compares the pieces by index with non-fatal checks, so one run can
 * report several mismatches and a bad ending.
 */
#pragma once
// Compares a report document line by line, so that a failure names the first line that differs.
#include "tests/support/call_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarquel::test {

inline std::vector<std::wstring> lines_of(const std::wstring& text, call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "called here");
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // For "a\r\nb" the loop leaves start at 3 while the size is 4, so this fails and "b" is not
    // returned; empty text passes with no lines.
    EXPECT_EQ(text.size(), start) << "the document ends with CR LF";
    return lines;
}

inline void expect_lines(const std::vector<std::wstring>& expected, const std::wstring& text,
                         call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "called here");
    const std::vector<std::wstring> actual = lines_of(text, at);
    // Runs to the longer length, so missing or extra lines are reported too, without indexing past
    // either vector.
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i + 1);
        EXPECT_EQ(i < expected.size() ? expected[i] : L"(none)",
                  i < actual.size() ? actual[i] : L"(none)");
    }
}

} // namespace tarquel::test
