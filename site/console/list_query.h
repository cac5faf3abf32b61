#pragma once
// What a list's query asks for, read alike by the console's pages and the API.
#include "site/logic/utc_time.h"
#include "site/store/store.h"

#include <map>
#include <string>

namespace tarquel::site {

using query_values = std::map<std::string, std::string>;

// The value named `name`, "" when there is none.
std::string value_of(const query_values& values, const std::string& name);
// The number named `name`, 0 when there is none or it is no number.
std::int64_t number_of(const query_values& values, const std::string& name);

// A signature's incidents' filter: version, platform, from and to (UTC days, YYYY-MM-DD: other
// text narrows nothing), text.
incident_filter incident_filter_of(const query_values& query);

// The signatures' list: q (in the signature), days (the window, 1 to 3650, 14 when not given)
// and sort (window, total, first, last).
struct signature_list {
    long days = 14;
    std::string since;
    std::string before_since;
    std::string text;
    std::string sort;
    signature_order order = signature_order::window;
};
signature_list signature_list_of(const query_values& query, clock::time_point now);

} // namespace tarquel::site
