// Signatures and their families: a signature's summary, its family's versions, and the fix and
// regression marks of a family.
#include "site/store/signatures.h"

#include "site/logic/version_order.h"
#include "site/store/store_rows.h"

#include <algorithm>

namespace tarquel::site {

std::vector<signature_summary> signature_store::family_of(std::int64_t signature_id) {
    std::vector<signature_summary> result;
    // `o` is the signature asked for and `s` each one that shares its five family columns, itself
    // included. The version is left out of the join, as it is what differs within a family. An
    // unknown id gives an empty list.
    for (const sql_row& row : db_->query(
             "SELECT " + signature_columns +
                 " FROM signatures s JOIN signatures o ON o.id = $1 AND o.project = s.project "
                 "AND o.module = s.module AND o.routine = s.routine AND o.line = s.line AND "
                 "o.error_number = s.error_number",
             {signature_id}))
        result.push_back(signature_of(row));
    // Sorted here because SQL would compare versions as text and put "10.0" before "9.0".
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        return compare_versions(a.parts.version, b.parts.version) < 0;
    });
    return result;
}

std::optional<signature_summary> signature_store::signature(std::int64_t id) {
    const auto rows = db_->query(
        std::string("SELECT ") + signature_columns + " FROM signatures s WHERE s.id = $1", {id});
    if (rows.empty())
        return std::nullopt;
    return signature_of(rows[0]);
}

// The column is UNIQUE, so there is at most one row.
std::optional<signature_summary> signature_store::signature_named(const std::string& signature) {
    const auto rows = db_->query(std::string("SELECT ") + signature_columns +
                                     " FROM signatures s WHERE s.signature = $1",
                                 {signature});
    if (rows.empty())
        return std::nullopt;
    return signature_of(rows[0]);
}

void signature_store::mark_family_fixed(const error_signature& parts) {
    // Makes sure that the family has a row to read and update below; one already there keeps its
    // marks.
    db_->query("INSERT INTO families (project, module, routine, line, error_number) "
               "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (project, module, routine, line, "
               "error_number) DO NOTHING",
               family_parameters(parts));
    const sql_row family =
        db_->query("SELECT id, fixed_in, regressed_in FROM families WHERE project = $1 AND "
                   "module = $2 AND routine = $3 AND line = $4 AND error_number = $5",
                   family_parameters(parts))
            .at(0);
    std::string fixed_in = family.text(1), regressed_in = family.text(2);
    // The mark only rises: with 2.1 marked, a fix in 2.0 leaves 2.1.
    if (fixed_in.empty() || compare_versions(parts.version, fixed_in) > 0)
        fixed_in = parts.version;
    // With a regression in 2.2, a fix in 2.1 leaves it standing, while one in 2.2 or 2.3 ends it.
    const bool over = !regressed_in.empty() && compare_versions(regressed_in, fixed_in) <= 0;
    // The three regression columns are cleared together or kept together. The new values come from
    // the row read above, so without the caller's transaction another writer's mark made in
    // between could be overwritten.
    db_->query("UPDATE families SET fixed_in = $2, regressed_in = CASE WHEN $3 = 1 THEN '' ELSE "
               "regressed_in END, regressed_at = CASE WHEN $3 = 1 THEN '' ELSE regressed_at END, "
               "regressed_incident = CASE WHEN $3 = 1 THEN 0 ELSE regressed_incident END "
               "WHERE id = $1",
               {family.integer(0), fixed_in, flag(over)});
}

} // namespace tarquel::site
