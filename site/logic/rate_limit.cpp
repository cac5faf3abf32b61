/*
 * Keeps one queue of event times per key in memory, under one lock. The queues stay oldest first
 * as long as callers' times do not run backwards, so expiry only looks at the front.
 */
#include "site/logic/rate_limit.h"

namespace tarquel::site {

void rate_limit::forget_before(clock::time_point start) {
    for (auto it = events_.begin(); it != events_.end();) {
        while (!it->second.empty() && it->second.front() < start)
            it->second.pop_front();
        it = it->second.empty() ? events_.erase(it) : std::next(it);
    }
}

bool rate_limit::take(const std::string& key, clock::time_point now) {
    const std::lock_guard guard(lock_);
    // A sweep visits every key while holding the lock, so it runs only when more than a window has
    // passed since the last.
    if (now - last_sweep_ > window_) {
        forget_before(now - window_);
        last_sweep_ = now;
    }
    auto& events = events_[key];
    while (!events.empty() && events.front() < now - window_)
        events.pop_front();
    // Bounded: a client that goes on past its limit keeps only the window's worth.
    if (events.size() > most_ * 2)
        events.pop_front();
    events.push_back(now);
    return events.size() <= most_;
}

} // namespace tarquel::site
