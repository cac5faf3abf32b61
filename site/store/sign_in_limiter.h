#pragma once
// What slows guessing at the console's passwords, counted in the store so that it holds across
// every instance that shares it. An attempt for an account from an address is counted by:
// - the account, for addresses it has not signed in from: `tries` at once, then a growing delay
//   (guesses spread over many addresses still meet it);
// - the address (IPv6 by its /64), over every account: four times `tries` (colleagues behind one
//   address each have their own accounts' counts), then a growing delay;
// - instead of both, the account from an address it signed in from in the last 90 days: `tries`,
//   then a growing delay. Guesses from elsewhere never slow the owner at their own address, and
//   guesses at that address meet the same count as anywhere else.
// A right password clears the account's count and gives the address back its attempt.
#include "site/logic/sign_in_limit.h"
#include "site/logic/utc_time.h"
#include "site/store/store.h"

#include <string>
#include <vector>

namespace tarquel::site {

class sign_in_limiter {
  public:
    sign_in_limiter(store& db, std::int64_t tries);

    struct attempt {
        std::int64_t user_id = 0; // 0 for a name no account has
        std::string address_key;  // address_limit_key of the client's address
        std::vector<std::string> counters;
        milliseconds wait{0}; // zero: counted, the password may be checked
    };

    // Counts an attempt for `name` (of the account `user_id`, or 0) from `address` at `now`,
    // unless a count asks it to wait (then `wait` says how long, and nothing is counted).
    // Raises database_error.
    attempt take(const std::string& name, std::int64_t user_id, const std::string& address,
                 clock::time_point now);

    // The password of `taken` was right. Raises database_error.
    void succeeded(const attempt& taken, clock::time_point now);

  private:
    store& db_;
    sign_in_policy per_account_, per_address_;
};

} // namespace tarquel::site
