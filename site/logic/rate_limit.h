#pragma once
// Counting events per key (a client's address) in a sliding window, to refuse a client that sends
// too many. Safe to share between threads; keys idle for a window are forgotten.
#include "site/logic/utc_time.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace tarquel::site {

// What refuses a client that sends too many: counted in the instance (rate_limit), or in a store
// that several instances share.
class event_limit {
  public:
    virtual ~event_limit() = default;

    // Counts one event of `key` at `now` and returns true while the window holds at most the
    // limit's events; an event refused is counted too.
    virtual bool take(const std::string& key, clock::time_point now) = 0;
};

class rate_limit final : public event_limit {
  public:
    rate_limit(std::size_t most, std::chrono::seconds window) : most_(most), window_(window) {}

    bool take(const std::string& key, clock::time_point now) override;

  private:
    void forget_before(clock::time_point start);

    std::size_t most_;
    std::chrono::seconds window_;
    std::mutex lock_;
    std::map<std::string, std::deque<clock::time_point>> events_;
    clock::time_point last_sweep_{};
};

} // namespace tarquel::site
