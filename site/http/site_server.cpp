#include "site/http/site_server.h"

#include "site/console/api.h"
#include "site/console/console.h"
#include "site/console/html.h"
#include "site/exchange/exchange.h"
#include "site/logic/browser_form.h"
#include "site/logic/multipart_form.h"
#include "site/logic/utc_time.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tarquel::site {

namespace {

// How long a client whose report met a store that could not take it waits before it tries again.
constexpr const char* retry_after_seconds = "5";

// An answer of the exchange or the notification address: the reply's article is staff's HTML,
// which must never run in the console's origin when a browser opens the reply.
http_response from_answer(http_answer answer) {
    http_response response{answer.status,          std::move(answer.content_type),
                           std::move(answer.body), {},
                           answer.incident,        std::move(answer.cause)};
    sandbox(response);
    if (response.status == 503)
        response.headers.emplace_back("Retry-After", retry_after_seconds);
    return response;
}

// Quotes a value the client may have chosen so that it stays one field of one log line: a quote or
// backslash gets a backslash before it, and a control character, line ends included, becomes "?".
std::string log_value(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // The cast matters where char is signed: bytes from 0x80 would otherwise be negative,
        // count as below 0x20 and turn into "?".
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    }
    return out + "\"";
}

bool is_get(const http_request& request) {
    return request.method == "GET" || request.method == "HEAD";
}

bool is_one_of(const std::string& path, const std::vector<std::string>& paths) {
    return std::ranges::find(paths, path) != paths.end();
}

// The media type of a body (without its parameters) is `media`, in any case.
bool is_media(const http_request& request, std::string_view media) {
    const std::string type = request.header("Content-Type");
    const auto lower = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    };
    return std::ranges::equal(std::string_view(type).substr(0, type.find(';')), media, lower);
}

// A browser's form: application/x-www-form-urlencoded, or no body at all.
bool is_form(const http_request& request) {
    return (request.body.empty() && request.header("Content-Type").empty()) ||
           is_media(request, "application/x-www-form-urlencoded");
}

} // namespace

site_server::site_server(store& db, console* pages, server_settings settings,
                         std::function<void(const std::string&)> log)
    : db_(db), pages_(pages), settings_(std::move(settings)), log_(std::move(log)),
      report_limit_(settings_.report_limit
                        ? settings_.report_limit
                        : std::make_shared<rate_limit>(settings_.reports_per_minute,
                                                       std::chrono::seconds(60))),
      http_(
          settings_, [this](const http_request& request) { return handle(request); },
          [this](const http_request& request, const http_response& response,
                 std::chrono::steady_clock::duration took) {
              log_answer(request, response, took);
          }) {}

// Defined here because the header only declares httplib::Server, and unique_ptr needs the complete
// type to delete it.
site_server::~site_server() = default;

http_response site_server::handle(const http_request& request) {
    if (request.path == settings_.exchange_path || request.path == settings_.notification_path)
        return exchange(request);
    if (request.path == "/health" && is_get(request))
        return health();
    const std::string_view api_prefix = api::prefix;
    const bool api_path =
        request.path.size() > api_prefix.size() && request.path.starts_with(api_prefix);
    if (pages_ &&
        ((is_get(request) && (api_path || is_one_of(request.path, console::page_paths()))) ||
         (request.method == "POST" && is_one_of(request.path, console::action_paths()))))
        return console_page(request);
    return refusal(404);
}

http_response site_server::exchange(const http_request& request) {
    if (request.path == settings_.notification_path) {
        if (!is_get(request))
            return refusal(405);
        return from_answer(answer_notification_request(
            db_, *report_limit_, request.query, request.client.address, utc_text(clock::now())));
    }
    if (request.method != "POST")
        return refusal(405);
    try {
        if (!report_limit_->take(address_limit_key(request.client.address), clock::now()))
            return refusal(429);
    } catch (const database_error& e) {
        return from_answer(
            http_answer::refused(503, "the store cannot take the report now", e.what()));
    }
    return from_answer(answer_report(db_, request.body, request.client.address,
                                     utc_text(clock::now()),
                                     request.joined_header("Accept-Language")));
}

http_response site_server::console_page(const http_request& request) {
    const bool upload = request.method == "POST" &&
                        is_one_of(request.path, console::upload_paths()) &&
                        is_media(request, "multipart/form-data");
    if (request.method == "POST" && !upload && !is_form(request))
        return refusal(415);
    console_request asked{is_get(request) ? "GET" : request.method,
                          request.path,
                          {},
                          {},
                          request.header("Cookie"),
                          request.client.address,
                          request.client.secure,
                          request.header("Authorization"),
                          {}};
    for (form_field& field : decode_browser_form(request.query))
        asked.query.emplace(std::move(field.name), std::move(field.value));
    if (upload) {
        try {
            // Fields as a form's, files with their bytes left in the body.
            for (form_part& part : read_multipart_form(
                     request.body, multipart_boundary(request.header("Content-Type")))) {
                if (part.is_file)
                    asked.files.push_back(
                        {std::move(part.name), std::move(part.file_name), part.content});
                else
                    asked.form.emplace(std::move(part.name), std::string(part.content));
            }
        } catch (const bad_input& e) {
            return {400, "text/plain; charset=utf-8", std::string(e.what()) + "\n", {}, 0, {}};
        }
    } else if (request.method == "POST") {
        for (form_field& field : decode_browser_form(request.body))
            asked.form.emplace(std::move(field.name), std::move(field.value));
    }
    try {
        const console_response page = pages_->handle(asked);
        http_response response{page.status, page.content_type, page.body, {}, 0, {}};
        if (!page.location.empty())
            response.headers.emplace_back("Location", page.location);
        if (!page.set_cookie.empty())
            response.headers.emplace_back("Set-Cookie", page.set_cookie);
        response.headers.insert(response.headers.end(), page.headers.begin(), page.headers.end());
        response.headers.emplace_back(
            "Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; script-src " +
                html::script_source() + "; form-action 'self'; frame-ancestors 'none'");
        response.headers.emplace_back("X-Content-Type-Options", "nosniff");
        response.headers.emplace_back("Cache-Control", "no-store");
        return response;
    } catch (const database_error& e) {
        return from_answer(http_answer::refused(503, "the store cannot answer now", e.what()));
    }
}

http_response site_server::health() {
    const std::string problem = db_.health_problem(utc_text(clock::now()));
    return from_answer(problem.empty()
                           ? http_answer{200, "text/plain; charset=utf-8", "ok\n", 0, {}}
                           : http_answer::refused(503, problem, problem));
}

void site_server::log_answer(const http_request& request, const http_response& response,
                             std::chrono::steady_clock::duration took) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f",
                  std::chrono::duration<double, std::milli>(took).count());
    log_("time=" + utc_text(clock::now()) + " address=" + log_value(request.client.address) +
         " method=" + log_value(request.method) + " path=" + log_value(request.path) +
         " status=" + std::to_string(response.status) + " duration_ms=" + duration +
         (response.incident ? " incident=" + std::to_string(response.incident) : "") +
         (response.status >= 500
              ? " cause=" + log_value(response.cause.empty() ? "unknown" : response.cause)
              : ""));
}

int site_server::bind(const std::string& host, int port) { return http_.bind(host, port); }

void site_server::run() { http_.run(); }

void site_server::stop() { http_.stop(); }

} // namespace tarquel::site
