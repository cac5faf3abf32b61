/*
 * Compares the highest number recorded in schema_version with the version of the engine's last
 * step, then either refuses a mismatch or runs the steps in between. Both paths take the last step
 * as the newest, so the engine must list its steps in ascending order.
 */
#include "site/store/schema_runner.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tarquel::site {

schema_migration run_schema_steps(database& db, store_use use) {
    schema_migration migration;
    const auto& steps = db.schema();
    if (use == store_use::read_only) {
        std::int64_t current = 0;
        db.query("SELECT 1"); // a store that cannot be reached fails as such, not as empty
        try {
            current = db.query("SELECT MAX(version) FROM schema_version").at(0).integer(0);
        } catch (const database_error& e) {
            throw std::invalid_argument(std::string("it holds no schema of tarquel-site (") +
                                        e.what() + ")");
        }
        if (current == 0)
            throw std::invalid_argument("it holds no schema of tarquel-site");
        if (!steps.empty() && current > steps.back().version)
            throw database_error("the database was written by a newer version of the site");
        if (!steps.empty() && current < steps.back().version)
            throw std::invalid_argument("its schema is of an older version: bring it to this "
                                        "one with tarquel-site migrate first");
        // The result stays 0 to 0 here whatever version was found, so it says nothing about the
        // database.
        return {};
    }
    db.transact([&] {
        // Locked before the version is read, so that two instances starting together do not both
        // run the same steps.
        db.lock_schema();
        db.query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const auto rows = db.query("SELECT MAX(version) FROM schema_version");
        const std::int64_t current = rows.empty() ? 0 : rows[0].integer(0);
        const auto& steps = db.schema();
        const int built_for = steps.empty() ? 0 : steps.back().version;
        if (current > built_for)
            throw database_error("the schema is at version " + std::to_string(current) +
                                 ", newer than this program's " + std::to_string(built_for) +
                                 ": a newer version of the site migrated it; run that version");
        // Assigned whole rather than added to, since an engine may run this work again after a
        // lost connection. From version 12 with 14 steps known, it is 12 to 14, and the loop skips
        // steps 1 to 12.
        migration = {static_cast<int>(current), std::max(built_for, static_cast<int>(current))};
        for (const schema_step& step : steps) {
            if (step.version <= current)
                continue;
            for (const std::string_view statement : step.statements)
                db.query(statement);
            // One row is added per step, which is why the version is read as a MAX.
            db.query("INSERT INTO schema_version (version) VALUES ($1)",
                     {std::int64_t{step.version}});
        }
    });
    return migration;
}

} // namespace tarquel::site
