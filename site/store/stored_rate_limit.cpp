/*
 * Decides whether one more event of a key is within the limit, from the store's count and the
 * events this instance has not added yet. Each event is first noted as pending; it is then either
 * judged on the last count known or sent to the store with the others pending. The lock guards the
 * map and the swept window, and is let go during store calls so that a slow store does not hold up
 * other keys.
 */
#include "site/store/stored_rate_limit.h"

namespace tarquel::site {

stored_rate_limit::stored_rate_limit(store& db, std::string name, std::size_t most,
                                     std::chrono::seconds window, std::chrono::milliseconds batch)
    : db_(db), name_(std::move(name)), most_(most), window_(window), batch_(batch) {}

// Rounds down to a multiple of the window's length, so instances with the same clock arrive at the
// same text: with a window of 60 seconds, second 125 since the epoch belongs to the window
// starting at 120.
std::string stored_rate_limit::window_of(clock::time_point now) const {
    const auto since_epoch =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
    return utc_text(clock::time_point(since_epoch - since_epoch % window_));
}

bool stored_rate_limit::take(const std::string& key, clock::time_point now) {
    const std::string window = window_of(now);
    std::int64_t adding = 0;
    bool sweep = false;
    {
        const std::lock_guard guard(lock_);
        if (swept_ != window) {
            // A new window: what was counted in the ones before is of no more use.
            swept_ = window;
            sweep = true;
            keys_.clear();
        }
        key_count& counted = keys_[key];
        counted.window = window;
        ++counted.pending;
        // With a batch of zero this does not hold and each event goes to the store. Otherwise,
        // with a limit of 10 and 7 stored, the third pending event passes and the fourth is
        // refused.
        if (steady::now() - counted.added < batch_)
            return static_cast<std::size_t>(counted.stored + counted.pending) <= most_;
        adding = counted.pending;
        // Taken out under the lock, so that another thread cannot send the same events again.
        counted.pending = 0;
        counted.added = steady::now();
    }
    std::int64_t stored = 0;
    try {
        if (sweep)
            db_.rates().forget_events_before(name_, window);
        stored = db_.rates().count_events(name_, key, window, adding);
    } catch (const database_error&) {
        // The events go back to what waits, and the cleared time lets the next take try the store
        // without waiting out the batch.
        const std::lock_guard guard(lock_);
        key_count& counted = keys_[key];
        counted.pending += adding;
        counted.added = {};
        throw;
    }
    const std::lock_guard guard(lock_);
    key_count& counted = keys_[key];
    // The map may have been cleared for a new window while the store was asked; an old window's
    // count must not be put into the new entry.
    if (counted.window == window)
        counted.stored = stored;
    return static_cast<std::size_t>(stored + counted.pending) <= most_;
}

} // namespace tarquel::site
