#include "site/logic/sign_in_limit.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(SignInLimit, LetsTheFreeTriesThroughThenDoublesTheDelayUpToItsLongest) {
    const sign_in_policy policy; // 5 free, 30 s doubling, 15 min at most, forgotten after a day
    const std::int64_t start = 1'000'000'000'000;
    sign_in_count count;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(milliseconds(0), sign_in_wait(count, policy, start)) << i;
        count = after_attempt(count, policy, start);
    }
    const struct {
        milliseconds delay;
    } delays[] = {{seconds(30)}, {minutes(1)},  {minutes(2)}, {minutes(4)},
                  {minutes(8)},  {minutes(15)}, {minutes(15)}};
    std::int64_t now = start;
    for (const auto& d : delays) {
        SCOPED_TRACE(count.attempts);
        EXPECT_EQ(d.delay, sign_in_wait(count, policy, now));
        EXPECT_EQ(d.delay - seconds(1), sign_in_wait(count, policy, now + 1000));
        now += d.delay.count();
        // Whoever waited the delay out gets one more attempt: a delay, never a lock.
        EXPECT_EQ(milliseconds(0), sign_in_wait(count, policy, now));
        count = after_attempt(count, policy, now);
    }
}

TEST(SignInLimit, ForgetsACountWithoutAttemptsForADay) {
    const sign_in_policy policy;
    const sign_in_count count{40, 5'000};
    const std::int64_t day = 24 * 3600 * 1000;
    // The delay of 40 attempts (15 minutes) is long over, but the count is still known.
    EXPECT_EQ((sign_in_count{41, 5'000 + day - 1}), after_attempt(count, policy, 5'000 + day - 1));
    EXPECT_EQ((sign_in_count{1, 5'000 + day}), after_attempt(count, policy, 5'000 + day));
}

TEST(SignInLimit, AHugeCountStaysAtTheLongestDelay) {
    const sign_in_policy policy;
    EXPECT_EQ(policy.longest_delay,
              sign_in_wait({std::numeric_limits<std::int64_t>::max() / 2, 0}, policy, 0));
}

} // namespace
} // namespace tarquel::site
