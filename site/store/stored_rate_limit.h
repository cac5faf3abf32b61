#pragma once
// A rate limit counted in the store, so that it holds across every instance that shares it: the
// events of a key in fixed windows of the limit's length (a client meets the limit at most twice
// over in a window that straddles two of them).
#include "site/logic/rate_limit.h"
#include "site/store/store.h"

#include <atomic>

namespace tarquel::site {

class stored_rate_limit final : public event_limit {
public:
    // `name` keeps this limit's counts apart from other limits' in the store.
    stored_rate_limit(store& db, std::string name, std::size_t most, std::chrono::seconds window);

    // Each raises database_error when the store fails.
    bool take(const std::string& key, clock::time_point now) override;
    std::size_t count(const std::string& key, clock::time_point now) override;
    void clear(const std::string& key) override;

private:
    std::string window_of(clock::time_point now) const;

    store& db_;
    const std::string name_;
    const std::size_t most_;
    const std::chrono::seconds window_;
    std::atomic<clock::rep> swept_{0}; // the window whose predecessors were deleted last
};

} // namespace tarquel::site
