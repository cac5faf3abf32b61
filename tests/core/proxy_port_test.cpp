// The proxy port read from the registry and from the proxy dialog's port box.
#include "core/proxy_port.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// A half rounds to the even number: 8080.5 gives 8080 but 8081.5 gives 8082. Blanks inside the
// digits are skipped and reading stops at the first other character, so "81abc" gives 81. A result
// of 0, as from 0.4, becomes 80, while -5 stays.
TEST(ProxyPort, StoredTextReadsAsItsLeadingNumber) {
    const struct {
        const wchar_t* text;
        std::int32_t port;
    } cases[] = {
        {L"8080", 8080},      {L"8080.5", 8080},  {L"8081.5", 8082}, {L"8080.51", 8081},
        {L"abc", 80},         {L"0", 80},         {L"", 80},         {L" 3128 ", 3128},
        {L"81abc", 81},       {L"8 0 8 0", 8080}, {L"-5", -5},       {L"1e3", 1000},
        {L"99999999999", 80}, {L".", 80},         {L"0.4", 80},      {L"-", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(c.port, stored_proxy_port(c.text));
    }
}

// Here trailing text spoils the whole entry: "1.2.3" gives 80, not 1. A typed 0 stays 0, unlike a
// stored one.
TEST(ProxyPort, TypedTextConvertsWholeOrBecomes80) {
    const struct {
        const wchar_t* text;
        std::int32_t port;
    } cases[] = {
        {L"8080", 8080}, {L" 8080 ", 8080}, {L"8080.5", 8080}, {L"3128.5", 3128},
        {L"", 80},       {L"-", 80},        {L".", 80},        {L"80-80", 80},
        {L"0", 0},       {L"-1", -1},       {L"1.2.3", 80},    {L"99999999999", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(c.port, typed_proxy_port(c.text));
    }
}

} // namespace
} // namespace tarquel
