#include "site/store/keyset.h"

#include <algorithm>
#include <limits>

namespace tarquel::site {

namespace {

// The statement's parameter `number`, as $1, $2, ...
std::string placeholder(std::size_t number) {
    std::string text = "$";
    text += std::to_string(number);
    return text;
}

// The rows beside `at` in its direction, nearest first, at most `limit`.
std::vector<sql_row> rows_beside(database& db, const keyset_query& q, const page_key& at,
                                 std::int64_t limit) {
    std::vector<sql_value> parameters = q.parameters;
    const std::string key = "q." + q.key, id = "q." + q.id;
    std::string sql = "SELECT q.*, " + key + ", " + id + " FROM (" + q.select + ") q";
    const char* beyond = at.backwards ? " > " : " < ";
    // A key that is the id itself needs no tie, and then the engine can take the condition and
    // the order into its index (SQLite's full-text index takes only such a one).
    const bool tied = q.key != q.id;
    if (!at.first()) {
        const std::string value = placeholder(parameters.size() + 1);
        const std::string tie = placeholder(parameters.size() + 2);
        sql += tied ? " WHERE (" + key + beyond + value + " OR (" + key + " = " + value + " AND " +
                          id + beyond + tie + "))"
                    : " WHERE " + key + beyond + value;
        if (tied)
            parameters.insert(parameters.end(), {at.value, sql_value(at.id)});
        else
            parameters.insert(parameters.end(), {at.value});
    }
    const char* order = at.backwards ? " ASC" : " DESC";
    // The limit is the store's own number, written into the statement.
    sql += " ORDER BY " + key + order + (tied ? ", " + id + order : std::string()) + " LIMIT " +
           std::to_string(limit);
    return db.query(sql, parameters);
}

page_key key_of(const sql_row& row, bool backwards) {
    const std::size_t n = row.columns.size();
    return {row.columns[n - 2], row.integer(n - 1), backwards};
}

bool any_beside(database& db, const keyset_query& q, const page_key& at) {
    return !rows_beside(db, q, at, 1).empty();
}

} // namespace

list_page<sql_row> keyset_page(database& db, const keyset_query& query, const page_key& at,
                               std::int64_t size) {
    size = std::max<std::int64_t>(size, 1);
    // One row more than the page tells whether another page follows in its direction.
    const std::int64_t limit = size == std::numeric_limits<std::int64_t>::max() ? size : size + 1;
    std::vector<sql_row> rows = rows_beside(db, query, at, limit);
    const bool beyond = static_cast<std::int64_t>(rows.size()) > size;
    if (beyond)
        rows.pop_back();
    list_page<sql_row> result;
    if (at.backwards) {
        // Back at the start of the list: its first page, whole, rather than what was left of it.
        if (!beyond)
            return keyset_page(db, query, {}, size);
        std::reverse(rows.begin(), rows.end());
        result.previous = key_of(rows.front(), true);
        if (any_beside(db, query, key_of(rows.back(), false)))
            result.next = key_of(rows.back(), false);
    } else {
        if (beyond)
            result.next = key_of(rows.back(), false);
        // What comes before: before the first row shown, or before `at` when none is left.
        if (!at.first()) {
            const page_key before =
                rows.empty() ? page_key{at.value, at.id, true} : key_of(rows.front(), true);
            if (any_beside(db, query, before))
                result.previous = before;
        }
    }
    result.rows = std::move(rows);
    return result;
}

} // namespace tarquel::site
