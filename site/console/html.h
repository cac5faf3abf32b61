#pragma once
// Pieces of the console's pages. Every value shown goes through html_escape here or in the page
// that builds it.
#include "site/logic/html_escape.h"
#include "site/store/keyset.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarquel::site::html {

// A whole page: its title, the signed-in user's name (empty: none), its CSRF token, its body;
// the links to the administrators' pages only for an administrator.
std::string page(const std::string& title, const std::string& user, const std::string& csrf,
                 const std::string& body, bool administrator = false);

// A form posting to `action` with the CSRF token and `fields` (already HTML).
std::string form(const std::string& action, const std::string& csrf, const std::string& fields,
                 const std::string& button);

// `value` as one value of a link's query: every byte but letters, digits and - . _ ~ escaped as
// %XX, so that "&", "#", "%" and "+" stay in the value. The link as a whole is HTML-escaped
// after.
std::string query_value(std::string_view value);

// A list's page as a link's query names it: "after" or "before" the row whose sort key that is,
// "row" its id; a key that is a count (`counted`) is read as a number. Nothing, or what names
// no row: the first page. A page that holds several lists names each one's keys with its own
// `prefix` ("history_after", ...).
page_key page_key_of(const std::map<std::string, std::string>& query, bool counted,
                     const std::string& prefix = "");

// The address of a list's page: `path` with the query `kept` and the page's key (none: the
// first page), every value escaped for a query (the address is not HTML-escaped).
std::string page_address(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& kept,
                         const std::optional<page_key>& at, const std::string& prefix = "");

// The links to the first page of a list, and to the pages before and after this one where
// there are such: `path` with the query `kept` (the list's filters and order) and the page's key.
std::string pager(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& kept,
                  const std::optional<page_key>& previous, const std::optional<page_key>& next,
                  const std::string& prefix = "");

// A stored UTC time as a <time> element: its text in UTC for any browser, rewritten by the page's
// script into the viewer's time zone, the zone named.
std::string when(const std::string& utc);

// The Content-Security-Policy source of the pages' one inline script ('sha256-...').
const std::string& script_source();

// A bar chart (SVG) of counts per day label.
std::string day_chart(const std::vector<std::pair<std::string, std::int64_t>>& days);

} // namespace tarquel::site::html
