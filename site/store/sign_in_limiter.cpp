#include "site/store/sign_in_limiter.h"

#include "site/logic/client_origin.h"

namespace tarquel::site {

namespace {

constexpr auto known_for = std::chrono::hours(24 * 90);
// Account names are at most 64 characters; a longer one named in a guess counts as its start.
constexpr std::size_t longest_name = 128;

std::int64_t milliseconds_of(clock::time_point time) {
    return std::chrono::duration_cast<milliseconds>(time.time_since_epoch()).count();
}

} // namespace

sign_in_limiter::sign_in_limiter(store& db, std::int64_t tries) : db_(db) {
    per_account_.free_tries = tries;
    per_address_.free_tries = 4 * tries;
}

sign_in_limiter::attempt sign_in_limiter::take(const std::string& name, std::int64_t user_id,
                                               const std::string& address, clock::time_point now) {
    attempt taken;
    taken.user_id = user_id;
    taken.address_key = address_limit_key(address);
    const std::int64_t at = milliseconds_of(now);
    const bool known =
        user_id != 0 && db_.rates().signed_in_from(
                            user_id, taken.address_key,
                            at - std::chrono::duration_cast<milliseconds>(known_for).count());
    std::vector<sign_in_counter> counters;
    if (known) {
        counters.push_back(
            {"known:" + std::to_string(user_id) + "@" + taken.address_key, per_account_});
    } else {
        counters.push_back({"account:" + name.substr(0, longest_name), per_account_});
        counters.push_back({"address:" + taken.address_key, per_address_});
    }
    for (const sign_in_counter& c : counters)
        taken.counters.push_back(c.key);
    taken.wait = db_.rates().take_sign_in_attempt(counters, at);
    return taken;
}

void sign_in_limiter::succeeded(const attempt& taken, clock::time_point now) {
    // The account's own count (or its count at this address) starts afresh; an address count
    // only loses this attempt, so that one account's right password does not wipe out the
    // guesses made from its address at others.
    std::vector<std::string> cleared{taken.counters.front()};
    std::vector<std::string> given_back(taken.counters.begin() + 1, taken.counters.end());
    db_.rates().sign_in_succeeded(cleared, given_back, taken.user_id, taken.address_key,
                                  milliseconds_of(now), per_account_.forget_after.count());
}

} // namespace tarquel::site
