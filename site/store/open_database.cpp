/*
 * Chooses the engine by the address's prefix: SQLite gets the path alone, PostgreSQL the whole
 * address and the pool settings.
 */
#include "site/store/open_database.h"

#include "site/store/sqlite_database.h"

#include <stdexcept>

namespace tarquel::site {

std::unique_ptr<database> open_database(const std::string& address, const pool_settings& pool,
                                        store_use use) {
    // The prefix has 7 characters: "sqlite:a.db" opens "a.db", while a bare "sqlite:" falls
    // through to the exception.
    if (address.starts_with("sqlite:") && address.size() > 7)
        return std::make_unique<sqlite_database>(address.substr(7), use);
    if (address.starts_with("postgresql://") || address.starts_with("postgres://"))
        return std::make_unique<postgres_database>(address, pool);
    throw std::invalid_argument("a database is sqlite:PATH or postgresql://...");
}

} // namespace tarquel::site
