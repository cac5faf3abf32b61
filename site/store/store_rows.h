#pragma once
// What the store's aggregates share of their SQL: the columns they read of incidents and
// signatures and the rows made of them, the pattern of a text searched with LIKE, and a
// signature's family as statement parameters.
#include "site/store/incidents.h"
#include "site/store/signatures.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarquel::site {

// The columns incident_of reads; with `characters`, each text of the report cut in the engine to
// one character more than that (so that a cut shows), and incident_of shortens it.
std::string incident_columns(std::size_t characters = 0);
stored_incident incident_of(const sql_row& row, std::size_t characters = 0);

// The family `f` of the signature `s`.
inline const std::string family_of_s =
    "f.project = s.project AND f.module = s.module AND f.routine = s.routine AND "
    "f.line = s.line AND f.error_number = s.error_number";

// The columns signature_of reads.
inline const std::string signature_columns =
    "s.id, s.signature, s.project, s.version, s.module, s.routine, s.line, s.error_number, "
    "s.first_seen, COALESCE((SELECT MAX(c.last_seen) FROM signature_counts c "
    "WHERE c.signature_id = s.id), '') AS last_seen, COALESCE((SELECT CAST(SUM(c.count) AS BIGINT) "
    "FROM signature_counts c WHERE c.signature_id = s.id), 0) AS total, "
    "s.status, s.fix_url, s.action, s.diagnosed_at, s.diagnosed_by, s.default_language, "
    "(SELECT COUNT(*) FROM notifications n WHERE n.signature_id = s.id), "
    "COALESCE((SELECT f.fixed_in FROM families f WHERE " +
    family_of_s +
    "), ''), "
    "COALESCE((SELECT f.regressed_in FROM families f WHERE " +
    family_of_s +
    "), ''), "
    "COALESCE((SELECT u.name FROM users u WHERE u.id = s.assigned_to), ''), s.bug_url";

// A signature's count is kept in this many rows, each post adding to the one of its incident's
// number: the posts in flight at once have numbers in a row from one sequence, so they add to rows
// of their own rather than all waiting for one row's lock through each other's commits.
inline constexpr std::int64_t count_shards = 64;

signature_summary signature_of(const sql_row& row);

// The error's parts in the row's columns from `first` on: project, version, module, routine,
// line and error number; a family's without the version.
error_signature signature_parts_at(const sql_row& row, std::size_t first);
error_signature family_parts_at(const sql_row& row, std::size_t first);

inline std::int64_t flag(bool value) { return value ? 1 : 0; }

// "%text%" with the pattern characters of `text` taken literally (escape character "!").
std::string like_pattern(std::string_view text);

std::vector<sql_value> family_parameters(const error_signature& s);

} // namespace tarquel::site
