#pragma once
// The one runner of the engines' schema steps: brings a database to the last version this
// program knows, or checks that a database opened to be read is there already.
#include "site/store/database.h"

namespace tarquel::site {

// How the schema moved when the store was opened: from `from` (0: a new database) to `to`.
struct schema_migration {
    int from = 0;
    int to = 0;
};

// To work in: runs the steps the engine's schema is missing, in one transaction. To be read
// only: checks that the schema is there at the last version (std::invalid_argument when the
// engine holds none, or an older one), changing nothing. Raises database_error, also for a
// schema of a newer version of the site (then nothing is changed).
schema_migration run_schema_steps(database& db, store_use use);

} // namespace tarquel::site
