// Counts of events per key in fixed windows, for the limits that hold across instances.
#include "site/store/rate_counts.h"

namespace tarquel::site {

std::int64_t rate_counts::count_events(const std::string& name, const std::string& key,
                                       const std::string& window_start, std::int64_t events) {
    return db_
        ->query("INSERT INTO rate_counts (name, key, window_start, count) "
                "VALUES ($1, $2, $3, $4) ON CONFLICT (name, key, window_start) "
                "DO UPDATE SET count = rate_counts.count + $4 RETURNING count",
                {name, key, window_start, events})
        .at(0)
        .integer(0);
}

void rate_counts::forget_events_before(const std::string& name, const std::string& window_start) {
    db_->query("DELETE FROM rate_counts WHERE name = $1 AND window_start < $2",
               {name, window_start});
}

} // namespace tarquel::site
