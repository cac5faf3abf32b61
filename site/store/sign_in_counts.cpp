// The store's counters of sign-in attempts. Each attempt reads its counters, decides, and writes
// them back only where they still hold what was read (compare and set), so two instances that
// read the same counter at once cannot both count from the same value: the second finds it moved
// and reads again. Counters are taken in the order of their keys, so two attempts never wait for
// each other's rows crosswise.
#include "site/store/rate_counts.h"

#include <algorithm>

namespace tarquel::site {

namespace {

// Another attempt changed a counter between the read and the write.
struct counter_moved {};

constexpr int reads_before_waiting = 5;

} // namespace

milliseconds rate_counts::take_sign_in_attempt(std::span<const sign_in_counter> counters,
                                               std::int64_t now) {
    std::vector<const sign_in_counter*> ordered;
    for (const sign_in_counter& c : counters)
        ordered.push_back(&c);
    std::sort(ordered.begin(), ordered.end(),
              [](const auto* a, const auto* b) { return a->key < b->key; });
    for (int read = 0; read < reads_before_waiting; ++read) {
        milliseconds wait{0};
        try {
            db_->transact([&] {
                wait = milliseconds(0);
                std::vector<sign_in_count> seen;
                for (const sign_in_counter* c : ordered) {
                    db_->query("INSERT INTO sign_in_counts (key, attempts, last_at) VALUES "
                               "($1, 0, 0) ON CONFLICT (key) DO NOTHING",
                               {c->key});
                    const auto row = db_->query(
                        "SELECT attempts, last_at FROM sign_in_counts WHERE key = $1", {c->key});
                    seen.push_back({row.at(0).integer(0), row.at(0).integer(1)});
                    wait = std::max(wait, sign_in_wait(seen.back(), c->policy, now));
                }
                if (wait > milliseconds(0))
                    return;
                for (std::size_t i = 0; i < ordered.size(); ++i) {
                    const sign_in_count next = after_attempt(seen[i], ordered[i]->policy, now);
                    if (db_->query("UPDATE sign_in_counts SET attempts = $2, last_at = $3 "
                                   "WHERE key = $1 AND attempts = $4 AND last_at = $5 "
                                   "RETURNING key",
                                   {ordered[i]->key, next.attempts, next.last_at, seen[i].attempts,
                                    seen[i].last_at})
                            .empty())
                        throw counter_moved{};
                }
            });
            return wait;
        } catch (const counter_moved&) {
            // read again: the other attempt has committed or rolled back by now
        }
    }
    return std::chrono::seconds(1);
}

void rate_counts::sign_in_succeeded(std::span<const std::string> cleared,
                                    std::span<const std::string> given_back, std::int64_t user_id,
                                    const std::string& address, std::int64_t now,
                                    std::int64_t forgotten_after) {
    db_->transact([&] {
        for (const std::string& key : cleared)
            db_->query("DELETE FROM sign_in_counts WHERE key = $1", {key});
        for (const std::string& key : given_back)
            db_->query("UPDATE sign_in_counts SET attempts = attempts - 1 "
                       "WHERE key = $1 AND attempts > 0",
                       {key});
        // Counters idle for longer than any policy remembers are of no more use; swept here,
        // on the rare path, so that attempts do not wait on each other's sweeps.
        db_->query("DELETE FROM sign_in_counts WHERE last_at < $1", {now - forgotten_after});
        db_->query("INSERT INTO sign_in_addresses (user_id, address, last_at) VALUES ($1, $2, $3) "
                   "ON CONFLICT (user_id, address) DO UPDATE SET last_at = $3",
                   {user_id, address, now});
    });
}

bool rate_counts::signed_in_from(std::int64_t user_id, const std::string& address,
                                 std::int64_t since) {
    return !db_->query("SELECT 1 FROM sign_in_addresses WHERE user_id = $1 AND address = $2 AND "
                       "last_at >= $3",
                       {user_id, address, since})
                .empty();
}

} // namespace tarquel::site
