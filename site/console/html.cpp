/*
 * Builds the console's HTML as strings: the page frame, forms, paging links, times and the daily
 * chart. page_address writes a list's page key into a link's query and page_key_of reads the same
 * names back, so the two must change together. pager wraps such addresses in links, escaped first
 * for the query and then for HTML. page embeds the local_times script that rewrites the elements
 * made by when, and script_source hashes that same constant, so the policy source follows the
 * script's text. Bodies, form fields and button labels go in as given, so callers pass finished
 * HTML.
 */
#include "site/console/html.h"

#include "site/logic/utc_time.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>

namespace tarquel::site::html {

namespace {

// Rewrites each <time datetime> into the viewer's local time with the zone's short name and its
// IANA name; the UTC text stays as the element's title. Without script the UTC text shows.
constexpr const char* local_times =
    "(function(){var p=function(n){return(n<10?'0':'')+n};var z='';try{z=Intl.DateTimeFormat()"
    ".resolvedOptions().timeZone||''}catch(e){}var s=function(d){try{var f=new Intl.DateTimeFormat("
    "'en-US',{timeZoneName:'short'}).formatToParts(d);for(var i=0;i<f.length;i++)if(f[i].type=="
    "'timeZoneName')return "
    "f[i].value}catch(e){}return''};document.querySelectorAll('time[datetime]')"
    ".forEach(function(t){var d=new Date(t.getAttribute('datetime'));if(isNaN(d))return;var n=s(d);"
    "t.title=t.textContent;t.textContent=d.getFullYear()+'-'+p(d.getMonth()+1)+'-'+p(d.getDate())+"
    "' '+p(d.getHours())+':'+p(d.getMinutes())+(n?' '+n:'')+(z&&z!==n?' ('+z+')':'')})})();";

} // namespace

// Works byte by byte, so a UTF-8 character becomes several escapes: "a&b" gives "a%26b", and the
// two bytes C3 A9 give "%C3%A9".
std::string query_value(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        // A plain char may be signed; without the cast a byte above 0x7F could turn negative and
        // index outside hex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
            continue;
        }
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return out;
}

// Needs both a position ("after" or "before") and a "row" under the prefix; when one is absent or
// a number cannot be read, the default key is returned instead of an error. When both positions
// are given, "after" wins.
page_key page_key_of(const std::map<std::string, std::string>& query, bool counted,
                     const std::string& prefix) {
    const auto after = query.find(prefix + "after");
    const auto before = query.find(prefix + "before");
    const auto row = query.find(prefix + "row");
    const auto& key = after != query.end() ? after : before;
    if (key == query.end() || row == query.end())
        return {};
    page_key at;
    // The two names differ, so key equals before only when "after" was absent and "before" was
    // chosen.
    at.backwards = key == before;
    const std::string& id = row->second;
    // An id that starts with no number, or one too large for the id's type, gives the default key.
    if (std::from_chars(id.data(), id.data() + id.size(), at.id).ec != std::errc())
        return {};
    const std::string& value = key->second;
    // A text sort key is taken as it stands, even when empty; only counts have a format to check.
    if (!counted) {
        at.value = value;
        return at;
    }
    std::int64_t count = 0;
    const auto read = std::from_chars(value.data(), value.data() + value.size(), count);
    // The count must fill the whole value: "40" is accepted, while "40x" stops at the x and gives
    // the default key, as does an empty value.
    if (read.ec != std::errc() || read.ptr != value.data() + value.size())
        return {};
    at.value = count;
    return at;
}

// With path "/signature", kept id=7, a forward key of count 40 and row 12, and prefix "comment_",
// the result is "/signature?id=7&comment_after=40&comment_row=12". The path must not hold a query
// of its own, because the first pair added starts with "?". Names are written unescaped, only
// values are encoded.
std::string page_address(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& kept,
                         const std::optional<page_key>& at, const std::string& prefix) {
    std::string address = path;
    // Becomes "&" after the first pair, so the separator is right whether or not kept is empty.
    char next = '?';
    auto add = [&](const std::string& name, const std::string& value) {
        address += next + name + "=" + query_value(value);
        next = '&';
    };
    for (const auto& [name, value] : kept)
        add(name, value);
    if (at) {
        // The key's value is written by the type it holds, a count in decimal and a text as it is;
        // a key holding neither gives an empty value.
        const auto* count = std::get_if<std::int64_t>(&at->value);
        const auto* text = std::get_if<std::string>(&at->value);
        add(prefix + (at->backwards ? "before" : "after"), count  ? std::to_string(*count)
                                                           : text ? *text
                                                                  : "");
        add(prefix + "row", std::to_string(at->id));
    }
    return address;
}

// Gives an empty string when there is neither a previous nor a next page, so a list that fits one
// page shows no empty paragraph.
std::string pager(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& kept,
                  const std::optional<page_key>& previous, const std::optional<page_key>& next,
                  const std::string& prefix) {
    // The address is HTML-escaped as a whole because its "&" separators stand inside an attribute.
    // Labels are inserted unescaped since they hold entities such as &larr;.
    auto link = [&](const std::optional<page_key>& at, const char* label, const char* rel) {
        return std::string("<a") + (*rel ? std::string(" rel=\"") + rel + "\"" : "") + " href=\"" +
               html_escape(page_address(path, kept, at, prefix)) + "\">" + label + "</a>";
    };
    std::string links;
    // The first page is offered only when there is something before this one; passing no key drops
    // the position but keeps the filters.
    if (previous)
        links += link(std::nullopt, "First page", "") + " " +
                 link(previous, "&larr; Previous page", "prev") + " ";
    if (next)
        links += link(next, "Next page &rarr;", "next");
    return links.empty() ? std::string() : "<p class=\"pager\">" + links + "</p>";
}

// The stored text goes into datetime, where the script parses it, and its readable form becomes
// the visible text, which the script later moves to the title.
std::string when(const std::string& utc) {
    return "<time datetime=\"" + html_escape(utc) + "\">" + html_escape(readable_utc(utc)) +
           "</time>";
}

// The source is computed on the first call and kept for the life of the process; the
// initialisation of a local static is thread-safe.
const std::string& script_source() {
    static const std::string source = [] {
        unsigned char digest[crypto_hash_sha256_BYTES];
        // The digest covers exactly the script's characters, without the terminating zero, because
        // a browser hashes just what stands between the script tags.
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(local_times),
                           std::char_traits<char>::length(local_times));
        // The length macro counts the terminating zero: 32 digest bytes become 44 characters plus
        // one, so text can be read as a C string.
        char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES,
                                            sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
        return "'sha256-" + std::string(text) + "'";
    }();
    return source;
}

// Escapes the title in both places it appears and inserts body unchanged. An empty user leaves out
// the navigation and the sign-out form, and csrf is then unused.
std::string page(const std::string& title, const std::string& user, const std::string& csrf,
                 const std::string& body, bool administrator) {
    std::string out =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
        html_escape(title) +
        " - tarquel-site</title><style>"
        "body{font:14px/1.4 system-ui,sans-serif;margin:0;color:#222}"
        "header{background:#234;color:#fff;padding:.5em 1em;display:flex;gap:1.5em;"
        "align-items:center}header a{color:#fff}header form{margin-left:auto}"
        "main{padding:1em}.done{background:#dfd;padding:.5em}.refused{background:#fdd;padding:.5em}"
        "code.secret{font-size:1.2em;background:#ffc;padding:.1em .3em}"
        "td form{display:inline-block;margin:0 .3em .2em 0}td "
        "label{display:inline}table{border-collapse:collapse;margin:.5em 0}"
        "th,td{border:1px solid #ccc;padding:.25em .5em;text-align:left;vertical-align:top}"
        "th{background:#eee}th a{color:#222}pre{white-space:pre-wrap;background:#f6f6f6;"
        "border:1px solid #ddd;padding:.5em;max-height:30em;overflow:auto}"
        ".tag{font-size:.8em;white-space:nowrap;padding:0 .4em;border-radius:.3em;background:#fc6;"
        "margin-left:.3em}"
        ".rising{background:#f88}.regressed{background:#e55;color:#fff}.note{color:#666}"
        "label{display:block;margin:.4em 0}"
        "textarea{width:100%;min-height:8em}"
        ".article{border-left:3px solid #ccc;padding-left:.75em;margin:.75em 0}"
        ".article h4{margin:.25em 0}.actions form{display:inline-block;margin-right:.75em}"
        "input[type=text],input[type=url],input[type=search]{width:30em}"
        ".filter label{display:inline-block;margin-right:1em}.filter input[type=text]{width:12em}"
        "table.report{margin:.25em 0}table.report th{font-weight:normal;background:#f3f3f3}"
        ".spread{display:flex;gap:1.5em;flex-wrap:wrap;align-items:flex-start}"
        ".pager,.views{margin:.75em 0}.pager a,.views a{margin-right:1em}.count{font-weight:bold}"
        "@media print{header,.pager,.views,.filter{display:none}"
        "a{color:inherit;text-decoration:none}}"
        "</style></head><body><header><strong>tarquel-site</strong>";
    // The user's name is escaped here because form inserts its button label as HTML.
    if (!user.empty()) {
        out += "<a href=\"/\">Overview</a><a href=\"/signatures\">Signatures</a>"
               "<a href=\"/search\">Search</a><a href=\"/notifications\">Notifications</a>" +
               std::string(administrator ? "<a href=\"/users\">Users</a>"
                                           "<a href=\"/symbols\">Symbol files</a>"
                                         : "") +
               "<a href=\"/settings\">Settings</a>" +
               form("/signout", csrf, "", "Sign out (" + html_escape(user) + ")");
    }
    // The script comes last so that the time elements are already parsed when it runs. Even a
    // space added between the tags and local_times would change the hash and make a browser that
    // enforces script_source refuse it.
    return out + "</header><main><h1>" + html_escape(title) + "</h1>" + body + "</main><script>" +
           local_times + "</script></body></html>\n";
}

// Only action and csrf are escaped here; fields and button must already be HTML, with their values
// escaped by the caller.
std::string form(const std::string& action, const std::string& csrf, const std::string& fields,
                 const std::string& button) {
    return "<form method=\"post\" action=\"" + html_escape(action) +
           "\"><input type=\"hidden\" name=\"csrf\" value=\"" + html_escape(csrf) + "\">" + fields +
           "<button type=\"submit\">" + button + "</button></form>";
}

std::string day_chart(const std::vector<std::pair<std::string, std::int64_t>>& days) {
    // Starting at 1 keeps the division for the bar heights valid when there are no days or all
    // counts are zero.
    std::int64_t most = 1;
    for (const auto& day : days)
        most = std::max(most, day.second);
    // Bars narrower for longer windows, so that a year fits a page; then each count is in its
    // bar's title and every seventh day is named.
    const int count = std::max(1, static_cast<int>(days.size()));
    // 30 days give 1100 / 30 = 36 pixels a day, 90 give 12, and 365 give 3. The lower bound means
    // that windows beyond a year widen the chart.
    const int width = std::clamp(1100 / count, 3, 36), height = 120;
    // Reached up to 45 days (1100 / 45 = 24); at 46 the width is 23 and the counts no longer stand
    // above the bars.
    const bool roomy = width >= 24;
    const int named_every = roomy ? 1 : 7;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                      std::to_string(width * count + 40) + "\" height=\"" +
                      std::to_string(height + 40) + "\"><title>Incidents per day (UTC)</title>";
    for (std::size_t i = 0; i < days.size(); ++i) {
        // Multiplying before dividing keeps the fraction: 3 of at most 8 gives 3 * 120 / 8 = 45,
        // while 3 / 8 alone would be 0.
        const int bar = static_cast<int>(days[i].second * height / most);
        const int x = static_cast<int>(i) * width + 5;
        // SVG's y grows downwards, so the top is set from the bar's height and all bars end at y =
        // 135, between the counts above and the day names below.
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(height - bar + 15) +
               "\" width=\"" + std::to_string(std::max(1, width - (roomy ? 8 : 1))) +
               "\" height=\"" + std::to_string(bar) + "\" fill=\"#369\"><title>" +
               html_escape(days[i].first) + ": " + std::to_string(days[i].second) +
               "</title></rect>";
        if (roomy)
            svg += "<text x=\"" + std::to_string(x) + "\" y=\"12\" font-size=\"10\">" +
                   std::to_string(days[i].second) + "</text>";
        // Counted back from the end so that the latest day is named: of 90 days, indexes 89, 82,
        // 75 and so on. substr(5) turns "2024-03-09" into "03-09" and throws for a label shorter
        // than five characters.
        if ((days.size() - 1 - i) % named_every == 0)
            svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(height + 30) +
                   "\" font-size=\"9\">" + html_escape(days[i].first.substr(5)) + "</text>";
    }
    // Narrow bars carry no counts, so the largest one is written at the right as the chart's
    // scale.
    if (!roomy)
        svg += "<text x=\"" + std::to_string(width * count + 8) +
               "\" y=\"20\" "
               "font-size=\"10\">" +
               std::to_string(most) + "</text>";
    return svg + "</svg>";
}

} // namespace tarquel::site::html
