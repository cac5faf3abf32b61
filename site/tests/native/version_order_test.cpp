#include "site/logic/version_order.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

TEST(VersionOrder, ComparesPartByPartAsNumbers) {
    using order = std::strong_ordering;
    const struct {
        const char* a;
        const char* b;
        order expected;
    } cases[] = {
        {"1.10", "1.9", order::greater},
        {"1.9", "1.10", order::less},
        {"2.4.0", "2.3.1", order::greater},
        {"2.3.1", "2.3.1", order::equal},
        {"1.2", "1.2.0", order::equal}, // a missing part is 0
        {"1.2", "1.2.0.1", order::less},
        {"1.02", "1.2", order::equal}, // leading zeros are no part of a number
        {"10", "9", order::greater},
        {"123456789012345678901234", "99", order::greater}, // longer than any integer
        {" 1.3 ", "1.3", order::equal},
        {"", "0", order::less}, // no version comes first
        {"", "", order::equal},
        {"1.2.beta", "1.2.0", order::greater}, // digits before other text
        {"1.2.beta", "1.2.alpha", order::greater},
        {"1.2.beta", "1.2.beta", order::equal},
        {"1.x", "1.10", order::greater},
        {"1..2", "1.0.2", order::equal}, // an empty part is 0
        {"2", "1.99.99", order::greater},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_TRUE(compare_versions(c.a, c.b) == c.expected);
        const order reversed = c.expected == order::less      ? order::greater
                               : c.expected == order::greater ? order::less
                                                              : order::equal;
        EXPECT_TRUE(compare_versions(c.b, c.a) == reversed);
    }
}

} // namespace
} // namespace tarquel::site
