#pragma once
// Lists read a page at a time by keyset: a page begins after (or ends before) the row whose sort
// key and id it names, so that a page costs the same however far into a list it is, and rows
// added or deleted meanwhile move no other row to another page.
#include "site/store/database.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tarquel::site {

// A limit that lets every row through.
inline constexpr std::int64_t every_row = std::numeric_limits<std::int64_t>::max();

// Where a page of a list is: beside the row whose sort key is `value` and whose id is `id` (the
// tie between equal keys), after it, or before it when `backwards`. No value: the first page.
struct page_key {
    sql_value value = nullptr;
    std::int64_t id = 0;
    bool backwards = false;

    bool first() const { return std::holds_alternative<std::nullptr_t>(value); }
};

// One page of a list, in the list's order, with where the pages before and after it are (none
// when no row is there).
template <class Row> struct list_page {
    std::vector<Row> rows;
    std::optional<page_key> previous;
    std::optional<page_key> next;
};

// The rows of one page of `select` (a SELECT whose rows have the columns `key` and `id`), in
// the order of both descending, at most `size`: each row as `select` gives it, then its key and
// id. `parameters` are those of `select`; the page's own follow them.
struct keyset_query {
    std::string select;
    std::string key;
    std::string id;
    std::vector<sql_value> parameters;
};
list_page<sql_row> keyset_page(database& db, const keyset_query& query, const page_key& at,
                               std::int64_t size);

} // namespace tarquel::site
