#pragma once
// Counts of events in the store, for the limits that must hold across instances: rate counts in
// fixed windows, and the counters of sign-in attempts.
#include "site/logic/sign_in_limit.h"
#include "site/store/database.h"

#include <cstdint>
#include <span>
#include <string>

namespace tarquel::site {

// One counter of sign-in attempts (see sign_in_limit.h), by its key.
struct sign_in_counter {
    std::string key;
    sign_in_policy policy;
};

// The counts of the limits.
class rate_counts {
  public:
    // Over the store's engine, which outlives this.
    explicit rate_counts(database& db) : db_(&db) {}

    // Counts of events per key in fixed windows (named by their start), for the limits that
    // must hold across instances. count_events adds `events` and returns the window's count.
    std::int64_t count_events(const std::string& name, const std::string& key,
                              const std::string& window_start, std::int64_t events);
    void forget_events_before(const std::string& name, const std::string& window_start);

    // Sign-in attempts (times in milliseconds since the epoch). When none of `counters` asks an
    // attempt at `now` to wait, counts it in each of them and returns zero; else counts nothing
    // and returns the longest wait asked. The counters are read and written in one transaction
    // that no other instance's attempt on them interleaves with (when one does, the attempt is
    // read again; one that keeps meeting others is asked to wait a second).
    milliseconds take_sign_in_attempt(std::span<const sign_in_counter> counters, std::int64_t now);
    // After a right password: the counters `cleared` start afresh, those `given_back` lose the
    // attempt just counted, `address` is remembered as one `user_id` signed in from, and the
    // counters without an attempt for `forgotten_after` milliseconds are deleted.
    void sign_in_succeeded(std::span<const std::string> cleared,
                           std::span<const std::string> given_back, std::int64_t user_id,
                           const std::string& address, std::int64_t now,
                           std::int64_t forgotten_after);
    // Whether `user_id` signed in from `address` at `since` or later.
    bool signed_in_from(std::int64_t user_id, const std::string& address, std::int64_t since);

  private:
    database* db_;
};

} // namespace tarquel::site
