#pragma once
// The site's schema, step by step, written once for both engines: the words they say differently
// are filled in for each, and a statement that only one engine has is marked as its own (SQLite's
// full-text index and its triggers, PostgreSQL's sequence, pg_trgm and functions).
#include "site/store/database.h"

#include <vector>

namespace tarquel::site {

enum class sql_engine { sqlite, postgres };

// The schema's steps in `engine`'s words, without the other engine's statements.
const std::vector<schema_step>& schema_steps(sql_engine engine);

// Gives SQLite's full-text index the text of every incident, as steps 9 and 13 of the schema
// index it: the latter is also the store's after a copy.
extern const char* const sqlite_index_every_incident;
extern const char* const sqlite_index_every_document;

} // namespace tarquel::site
