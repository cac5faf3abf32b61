/*
 * Turns the text values of a query into typed filters and list settings. Missing or unreadable
 * values fall back to defaults instead of raising errors.
 */
#include "site/console/list_query.h"

#include <algorithm>
#include <charconv>

namespace tarquel::site {

namespace {

// Checks the shape, not the calendar: "2024-13-45" passes, "2024-1-5" gives an empty string.
std::string day_of(const std::string& text) {
    const bool day = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                     std::all_of(text.begin(), text.end(),
                                 [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    return day ? text : std::string();
}

} // namespace

std::string value_of(const query_values& values, const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

std::int64_t number_of(const query_values& values, const std::string& name) {
    const std::string text = value_of(values, name);
    std::int64_t id = 0;
    // On failure from_chars leaves id untouched, so the 0 set above stands.
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

incident_filter incident_filter_of(const query_values& query) {
    return {value_of(query, "version"), value_of(query, "platform"),
            day_of(value_of(query, "from")), day_of(value_of(query, "to")),
            value_of(query, "text")};
}

signature_list signature_list_of(const query_values& query, clock::time_point now) {
    signature_list list;
    const std::string days = value_of(query, "days");
    // An absent or unreadable value leaves the default of 14 days in place.
    std::from_chars(days.data(), days.data() + days.size(), list.days);
    // Bounded before the multiplications below, so the hour counts stay small.
    list.days = std::clamp(list.days, 1L, 3650L);
    list.since = utc_text(now - std::chrono::hours(24 * list.days));
    // Starts the equally long window just before: with 7 days, since lies 7 days back and
    // before_since 14.
    list.before_since = utc_text(now - std::chrono::hours(48 * list.days));
    list.text = value_of(query, "q");
    list.sort = value_of(query, "sort");
    // An unknown sort orders by window, while list.sort keeps the text as asked.
    list.order = list.sort == "total"   ? signature_order::total
                 : list.sort == "last"  ? signature_order::last_seen
                 : list.sort == "first" ? signature_order::first_seen
                                        : signature_order::window;
    return list;
}

} // namespace tarquel::site
