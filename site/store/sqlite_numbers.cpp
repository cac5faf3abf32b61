// How far SQLite's numbers have gone: AUTOINCREMENT keeps the highest number given per table in
// sqlite_sequence, also when the rows that had it were deleted.
#include "site/store/sqlite_database.h"

namespace tarquel::site {

std::int64_t sqlite_database::incident_numbers_given() {
    const auto rows = query("SELECT seq FROM sqlite_sequence WHERE name = 'incidents'", {});
    return rows.empty() ? 0 : rows[0].integer(0);
}

void sqlite_database::continue_numbers(std::int64_t incidents_given) {
    // Rows inserted with their numbers have moved the sequence up to them already.
    query("UPDATE sqlite_sequence SET seq = MAX(seq, $1) WHERE name = 'incidents'",
          {incidents_given});
}

} // namespace tarquel::site
