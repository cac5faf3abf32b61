#pragma once
// How sign-in attempts are slowed. Each counter (one account, one address, one account from an
// address it signed in from before) lets `free_tries` attempts through at once; after that each
// attempt waits for a delay after the counter's last one that doubles with every further
// attempt, up to `longest_delay`. A counter that has had no attempt for `forget_after` starts
// afresh. The delay never grows into a lock: whoever waits it gets one more attempt.
#include <chrono>
#include <cstdint>

namespace tarquel::site {

using milliseconds = std::chrono::milliseconds;

struct sign_in_policy {
    std::int64_t free_tries = 5;
    milliseconds first_delay = std::chrono::seconds(30);
    milliseconds longest_delay = std::chrono::minutes(15);
    milliseconds forget_after = std::chrono::hours(24);
};

// One counter as the store keeps it: attempts counted, and when the last one was (milliseconds
// since the epoch).
struct sign_in_count {
    std::int64_t attempts = 0;
    std::int64_t last_at = 0;

    bool operator==(const sign_in_count&) const = default;
};

// How long an attempt at `now` must still wait; zero when it may be made.
milliseconds sign_in_wait(const sign_in_count& count, const sign_in_policy& policy,
                          std::int64_t now);

// The counter after an attempt at `now`.
sign_in_count after_attempt(const sign_in_count& count, const sign_in_policy& policy,
                            std::int64_t now);

} // namespace tarquel::site
