#pragma once
// The engine that a database address names: "sqlite:PATH" or a PostgreSQL address
// ("postgresql://..." or "postgres://...", as libpq reads it).
#include "site/store/postgres_database.h"

#include <memory>
#include <string>

namespace tarquel::site {

// Raises std::invalid_argument for an address of neither kind, database_error when the engine
// cannot open it (a SQLite file to be read only that does not exist among the causes).
std::unique_ptr<database> open_database(const std::string& address, const pool_settings& pool,
                                        store_use use = store_use::work);

} // namespace tarquel::site
