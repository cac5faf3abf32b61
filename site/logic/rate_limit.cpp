/*
 * Keeps a deque of event times for each key, oldest first, all under one lock, so that expired
 * events leave from the front and the deque's size decides the answer. take() also sweeps out idle
 * keys, at most once a window.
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
    // With a limit of 5 the deque stops growing at 11 times: from then on one leaves for each that
    // comes, and 11 stays over the limit.
    events.push_back(now);
    return events.size() <= most_;
}

std::size_t rate_limit::count(const std::string& key, clock::time_point now) {
    const std::lock_guard guard(lock_);
    const auto found = events_.find(key);
    if (found == events_.end())
        return 0;
    std::size_t in_window = 0;
    for (const auto time : found->second)
        in_window += time >= now - window_;
    return in_window;
}

void rate_limit::clear(const std::string& key) {
    const std::lock_guard guard(lock_);
    events_.erase(key);
}

} // namespace tarquel::site
