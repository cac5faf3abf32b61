/*
 * Serves the read-only JSON API over the store. A request must first show a bearer token that the
 * store knows, then use GET, and only then is its path matched to a list of signatures, one
 * signature, its incidents, one incident or a search. The lists share one form: a page of rows,
 * the full count, and ready-made addresses of the pages before and after, which carry the filters
 * along. Errors are JSON objects too, with the reason under "error".
 */
#include "site/console/api.h"

#include "site/console/html.h"
#include "site/console/incident_fields.h"
#include "site/console/list_query.h"
#include "site/console/passwords.h"
#include "site/console/stack_frames.h"
#include "site/logic/export_text.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tarquel::site {

namespace {

// Rows of a page: `limit` of the query, 50 when not given, at most 200; texts of a list's
// incidents shortened to this many characters (an incident's own answer has them whole).
constexpr std::int64_t default_rows = 50, most_rows = 200;
constexpr std::size_t list_characters = 2000;

// The body must already be valid JSON; only a line feed is added after it.
console_response json(int status, std::string body) {
    console_response response;
    response.status = status;
    response.content_type = "application/json";
    response.body = std::move(body) + "\n";
    return response;
}

// The reason is quoted by json_string, so text from an exception cannot break the object. HTTP
// wants a 401 to name the way to sign in, hence the extra header for that status alone.
console_response error(int status, const std::string& reason) {
    auto response = json(status, "{\"error\":" + json_string(reason) + "}");
    if (status == 401)
        response.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"tarquel-site\"");
    return response;
}

// Zero and negative limits count as not given: limit=-3 gives 50 rows, limit=120 gives 120 and
// limit=500 gives 200.
std::int64_t rows_of(const query_values& query) {
    const std::int64_t asked = number_of(query, "limit");
    return asked <= 0 ? default_rows : std::min(asked, most_rows);
}

// The number that a path's part names, or nothing when it is no number.
std::optional<std::int64_t> path_number(std::string_view text) {
    std::int64_t value = 0;
    // The whole text has to be one positive number. "12x" stops before the end, "-4" and "0" fail
    // the last test, and a number too large for 64 bits sets an error code; all of them give
    // nothing, which handle turns into 404.
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size() ||
        value <= 0)
        return std::nullopt;
    return value;
}

// A page's rows as a JSON list with the count and the addresses of the pages beside it.
template <class Row, class Write>
std::string page_json(const char* name, const list_page<Row>& page, std::int64_t count,
                      const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& kept, Write write) {
    // Still empty only before the first row, so testing it puts commas between rows and none in
    // front.
    std::string rows;
    for (const Row& row : page.rows) {
        if (!rows.empty())
            rows += ',';
        rows += write(row);
    }
    // Gives the address as a JSON string, or a bare null when there is no page on that side. A
    // client can follow "next" until it is null without building addresses itself.
    auto address = [&](const std::optional<page_key>& at) {
        return at ? json_string(html::page_address(path, kept, at)) : std::string("null");
    };
    // The name is written without escaping, so it has to be a plain literal such as "incidents".
    return std::string("{\"") + name + "\":[" + rows + "],\"count\":" + std::to_string(count) +
           ",\"previous\":" + address(page.previous) + ",\"next\":" + address(page.next) + "}";
}

} // namespace

api::api(store& db, stack_symbols* symbols) : db_(db), symbols_(symbols) {}

console_response api::handle(const console_request& request) {
    // The header must be longer than "Bearer ", so at least one character of a token follows; this
    // also keeps the comparison within the header. The scheme matches in either case, as HTTP has
    // it: "bearer abc" is accepted.
    const std::string& header = request.authorization;
    constexpr std::string_view bearer = "Bearer ";
    if (header.size() <= bearer.size() ||
        !std::equal(bearer.begin(), bearer.end(), header.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return error(401, "send a token: Authorization: Bearer TOKEN");
    if (!db_.accounts().api_user(token_hash(header.substr(bearer.size())), utc_text(clock::now())))
        return error(401, "the token is not one in use");
    // Comes after the token check, so a caller without a valid token gets 401 whatever the method.
    // HTTP requires the Allow header with a 405.
    if (request.method != "GET") {
        auto response = error(405, "the API only reads: GET");
        response.headers.emplace_back("Allow", "GET");
        return response;
    }
    std::string_view path = request.path;
    // The min keeps the cut within the path, since removing more than a string_view holds is
    // undefined.
    path.remove_prefix(std::min(path.size(), std::string_view(prefix).size()));
    if (path == "signatures")
        return signatures(request);
    if (path == "search")
        return search(request);
    // "incidents/" is 10 characters long, so the rest is the number. If it is none, control falls
    // through to the 404 at the end.
    if (path.starts_with("incidents/"))
        if (const auto number = path_number(path.substr(10)))
            return incident(*number);
    if (path.starts_with("signatures/")) {
        // Drops the 11 characters of "signatures/". For "7/incidents" the slash is at 1: "7" is
        // the id and "/incidents" the rest. Without a slash, substr takes the whole text as the id
        // and the signature itself is answered.
        path.remove_prefix(11);
        const auto slash = path.find('/');
        if (const auto id = path_number(path.substr(0, slash))) {
            if (slash == std::string_view::npos)
                return signature(*id);
            if (path.substr(slash) == "/incidents")
                return incidents_of(*id, request);
        }
    }
    return error(404, "nothing is served at this address");
}

console_response api::signatures(const console_request& request) {
    const signature_list list = signature_list_of(request.query, clock::now());
    const auto page = db_.lists().signature_page(
        list.since, list.before_since, list.text, list.order,
        html::page_key_of(request.query, counted(list.order)), rows_of(request.query));
    // The limit goes into the addresses as it was asked and not as it was capped; rows_of caps it
    // again on the next page. The count is taken for the search text alone.
    return json(200, page_json("signatures", page, db_.lists().signature_count(list.text),
                               "/api/signatures",
                               {{"q", list.text},
                                {"days", std::to_string(list.days)},
                                {"sort", list.sort},
                                {"limit", value_of(request.query, "limit")}},
                               signature_json));
}

console_response api::signature(std::int64_t id) {
    const auto found = db_.signatures().signature(id);
    if (!found)
        return error(404, "no such signature");
    return json(200, signature_json(*found));
}

console_response api::incidents_of(std::int64_t id, const console_request& request) {
    // Checked first so that an unknown signature gives 404, while a known one without matching
    // incidents gives an empty list.
    if (!db_.signatures().signature(id))
        return error(404, "no such signature");
    const incident_filter filter = incident_filter_of(request.query);
    const auto page = db_.lists().incident_page(id, filter, html::page_key_of(request.query, true),
                                                rows_of(request.query), list_characters);
    // The count uses the same filter as the page, and each part of the filter is kept in the
    // addresses. One left out would make the next page list other incidents than this one.
    return json(200, page_json("incidents", page, db_.lists().incident_count(id, filter),
                               "/api/signatures/" + std::to_string(id) + "/incidents",
                               {{"version", filter.version},
                                {"platform", filter.platform},
                                {"from", filter.from},
                                {"to", filter.to},
                                {"text", filter.text},
                                {"limit", value_of(request.query, "limit")}},
                               incident_json));
}

console_response api::incident(std::int64_t number) {
    const auto found = db_.incidents().incident(number);
    if (!found)
        return error(404, "no such incident");
    // The incident's fields and its stack's frames, in one object.
    std::string body = incident_json(*found);
    // Takes off the closing brace so that "frames" can be added as a last field; the brace is put
    // back below. This relies on incident_json ending in the brace with nothing after it.
    body.pop_back();
    return json(200,
                body + ",\"frames\":" + stack_frames_json(found->report.context, symbols_) + "}");
}

console_response api::search(const console_request& request) {
    const std::string text = value_of(request.query, "q");
    // A search text the store cannot use is reported by std::invalid_argument and becomes a 400
    // with its reason. The count stands inside the try as well, since it is given the same text.
    try {
        const auto page = db_.lists().search(text, html::page_key_of(request.query, true),
                                             rows_of(request.query), list_characters);
        return json(200, page_json("incidents", page, db_.lists().search_count(text), "/api/search",
                                   {{"q", text}, {"limit", value_of(request.query, "limit")}},
                                   incident_json));
    } catch (const std::invalid_argument& refusal) {
        return error(400, refusal.what());
    }
}

} // namespace tarquel::site
