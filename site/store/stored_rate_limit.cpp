#include "site/store/stored_rate_limit.h"

namespace tarquel::site {

stored_rate_limit::stored_rate_limit(store& db, std::string name, std::size_t most,
                                     std::chrono::seconds window)
    : db_(db), name_(std::move(name)), most_(most), window_(window) {}

std::string stored_rate_limit::window_of(clock::time_point now) const {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
    return utc_text(clock::time_point(since_epoch - since_epoch % window_));
}

bool stored_rate_limit::take(const std::string& key, clock::time_point now) {
    const std::string window = window_of(now);
    // The first take of each window in this instance deletes the windows before it; another
    // instance doing the same at once deletes nothing more.
    const clock::rep start = now.time_since_epoch().count() /
                             std::chrono::duration_cast<clock::duration>(window_).count();
    if (swept_.exchange(start) != start)
        db_.forget_events_before(name_, window);
    return static_cast<std::size_t>(db_.count_event(name_, key, window)) <= most_;
}

std::size_t stored_rate_limit::count(const std::string& key, clock::time_point now) {
    return static_cast<std::size_t>(db_.events(name_, key, window_of(now)));
}

void stored_rate_limit::clear(const std::string& key) { db_.clear_events(name_, key); }

} // namespace tarquel::site
