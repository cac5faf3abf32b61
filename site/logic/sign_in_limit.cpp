/*
 * Works out the wait before a sign-in attempt and the counter after it. Both are pure functions:
 * the caller passes the time and stores the result.
 */
#include "site/logic/sign_in_limit.h"

#include <algorithm>

namespace tarquel::site {

namespace {

std::int64_t attempts_at(const sign_in_count& count, const sign_in_policy& policy,
                         std::int64_t now) {
    return now - count.last_at >= policy.forget_after.count() ? 0 : count.attempts;
}

} // namespace

milliseconds sign_in_wait(const sign_in_count& count, const sign_in_policy& policy,
                          std::int64_t now) {
    // With the default policy, 5 attempts give beyond 0 and a delay of 30 s, 7 give 2 and 120 s,
    // and 10 would give 960 s, cut to 900.
    const std::int64_t beyond = attempts_at(count, policy, now) - policy.free_tries;
    if (beyond < 0)
        return milliseconds(0);
    // The doubling stops at the longest delay, so the loop is short whatever the count.
    milliseconds delay = policy.first_delay;
    for (std::int64_t step = 0; step < beyond && delay < policy.longest_delay; ++step)
        delay *= 2;
    delay = std::min(delay, policy.longest_delay);
    return std::max(milliseconds(0), milliseconds(count.last_at + delay.count() - now));
}

sign_in_count after_attempt(const sign_in_count& count, const sign_in_policy& policy,
                            std::int64_t now) {
    return {attempts_at(count, policy, now) + 1, now};
}

} // namespace tarquel::site
