/*
 * Finds request header lines whatever the case of their names, and builds the plain-text answers
 * for refused requests. Both lookups scan the lines in arrival order with one shared comparison. A
 * refusal takes its body from the reason for its status, then gets its protective headers from the
 * sandbox step.
 */
#include "site/http/http_message.h"

#include <algorithm>
#include <cctype>

namespace tarquel::site {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // std::tolower is undefined for negative values other than EOF, and char may be signed,
        // hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::string http_request::header(std::string_view name) const {
    const auto found = std::ranges::find_if(
        headers, [name](const auto& field) { return same_name(field.first, name); });
    return found == headers.end() ? std::string() : found->second;
}

std::string http_request::joined_header(std::string_view name) const {
    std::string lines;
    for (const auto& [header, value] : headers) {
        if (!same_name(header, name))
            continue;
        // Tests the text gathered, not the lines seen: values "", "a", "" give "a,".
        if (!lines.empty())
            lines += ',';
        lines += value;
    }
    return lines;
}

std::string reason_of(int status) {
    switch (status) {
    case 400:
        return "the request could not be read";
    case 404:
        return "nothing is served at this address";
    case 405:
        return "this address does not take that method";
    case 408:
        return "the request took too long to arrive";
    case 413:
        return "the request body is too large";
    case 415:
        return "the request body is not a form";
    case 417:
        return "the request expects what the site does not do";
    case 429:
        return "too many requests from this address; wait a minute";
    case 431:
        return "the request header is too large";
    case 501:
        return "the site does not know that method";
    default:
        // So 503 reads as the site's failure, 403 as a refusal.
        return status >= 500 ? "the site failed to answer" : "the request was refused";
    }
}

void sandbox(http_response& response) {
    // Appends without looking for earlier lines: a second call on one response would repeat both
    // headers.
    response.headers.emplace_back("Content-Security-Policy",
                                  "sandbox; default-src 'none'; frame-ancestors 'none'");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

http_response refusal(int status) {
    http_response refused{status, "text/plain; charset=utf-8", reason_of(status) + "\n", {}, 0, {}};
    sandbox(refused);
    return refused;
}

} // namespace tarquel::site
