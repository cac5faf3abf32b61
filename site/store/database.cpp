/*
 * Reads a result column as text or as a number, with NULL as the empty value of either; an index
 * past the row raises std::out_of_range from at().
 */
#include "site/store/database.h"

namespace tarquel::site {

std::string sql_row::text(std::size_t column) const {
    const sql_value& value = columns.at(column);
    if (std::holds_alternative<std::nullptr_t>(value))
        return {};
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    // A number is written in decimal, 42 as "42"; integer() does not parse text in turn.
    return std::to_string(std::get<std::int64_t>(value));
}

std::int64_t sql_row::integer(std::size_t column) const {
    const sql_value& value = columns.at(column);
    if (std::holds_alternative<std::nullptr_t>(value))
        return 0;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return *number;
    throw database_error("column " + std::to_string(column) + " is text, not a number");
}

} // namespace tarquel::site
