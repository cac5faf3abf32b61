#pragma once
// A rate limit counted in the store, so that it holds across every instance that shares it: the
// events of a key in fixed windows of the limit's length (a client meets the limit at most twice
// over in a window that straddles two of them). An instance may add its events to the store's
// count in batches, at most `batch` apart: then the limit holds across instances within what
// they took in that time, and a busy key (a proxy's address) costs the store one write per
// instance and batch rather than one per event.
#include "site/logic/rate_limit.h"
#include "site/store/store.h"

#include <map>
#include <mutex>

namespace tarquel::site {

class stored_rate_limit final : public event_limit {
  public:
    // `name` keeps this limit's counts apart from other limits' in the store.
    stored_rate_limit(store& db, std::string name, std::size_t most, std::chrono::seconds window,
                      std::chrono::milliseconds batch = {});

    // Raises database_error when the store fails (the events not added are kept for the
    // next attempt).
    bool take(const std::string& key, clock::time_point now) override;

  private:
    using steady = std::chrono::steady_clock;
    struct key_count {
        std::string window;
        std::int64_t stored = 0;  // the store's count when it was last added to
        std::int64_t pending = 0; // taken here since
        steady::time_point added{};
    };

    std::string window_of(clock::time_point now) const;

    store& db_;
    const std::string name_;
    const std::size_t most_;
    const std::chrono::seconds window_;
    const std::chrono::milliseconds batch_;
    std::mutex lock_;
    std::map<std::string, key_count> keys_; // of the current window only
    std::string swept_;                     // the window whose predecessors were deleted last
};

} // namespace tarquel::site
