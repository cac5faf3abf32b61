#include "site/http/site_server.h"

#include "site/console/api.h"
#include "site/console/console.h"
#include "site/console/html.h"
#include "site/exchange/exchange.h"
#include "site/http/deadline_server.h"
#include "site/logic/rate_limit.h"
#include "site/logic/utc_time.h"

#include <httplib.h>

namespace tarquel::site {

namespace {

using steady = std::chrono::steady_clock;

// What the access-log line of the request being served on this thread needs; each worker serves
// one request at a time, from its routing to its logging.
struct request_record {
    steady::time_point start;
    std::int64_t incident = 0;
    std::string cause; // of a 5xx
};
thread_local request_record current;

// How long a client whose report met a store that could not take it waits before it tries again.
constexpr const char* retry_after_seconds = "5";

void send(httplib::Response& res, const http_answer& answer) {
    res.status = answer.status;
    if (answer.status == 503)
        res.set_header("Retry-After", retry_after_seconds);
    res.set_content(answer.body, answer.content_type.c_str());
    current.incident = answer.incident;
    current.cause = answer.cause;
}

// The client as the trusted proxies tell it, or the connection's peer.
client_origin origin_of(const httplib::Request& req, const server_settings& settings) {
    auto joined = [&](const char* header) {
        std::string lines;
        for (std::size_t i = 0; i < req.get_header_value_count(header); ++i) {
            if (i > 0)
                lines += ',';
            lines += req.get_header_value(header, i);
        }
        return lines;
    };
    return origin_of_request(req.remote_addr, joined("X-Forwarded-For"),
                             joined("X-Forwarded-Proto"), settings.trusted_proxies,
                             !settings.certificate.empty());
}

const char* reason_of(int status) {
    switch (status) {
    case 400: return "the request could not be read";
    case 404: return "nothing is served at this address";
    case 405: return "this address does not take that method";
    case 408: return "the request took too long to arrive";
    case 413: return "the request body is too large";
    case 414: return "the request address is too long";
    case 429: return "too many requests from this address; wait a minute";
    default: return status >= 500 ? "the site failed to answer" : "the request was refused";
    }
}

std::string log_value(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    }
    return out + "\"";
}

// The route pattern of a plain path: httplib takes patterns as regular expressions.
std::string pattern(std::string_view path) {
    std::string escaped;
    for (const char c : path) {
        if (c == '.')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

site_server::site_server(store& db, console* pages, server_settings settings,
                         std::function<void(const std::string&)> log)
    : db_(db), pages_(pages), settings_(std::move(settings)), log_(std::move(log)),
      report_limit_(settings_.report_limit
                        ? settings_.report_limit
                        : std::make_shared<rate_limit>(settings_.reports_per_minute,
                                                       std::chrono::seconds(60))) {
    if (!settings_.certificate.empty() || !settings_.private_key.empty()) {
        auto tls = std::make_unique<deadline_tls_server>(settings_.request_deadline,
                                                         settings_.certificate.c_str(),
                                                         settings_.private_key.c_str());
        if (!tls->is_valid())
            throw std::runtime_error("the TLS certificate or key cannot be loaded");
        widen_listen_queue_ = [server = tls.get()] { server->widen_listen_queue(); };
        http_ = std::move(tls);
    } else {
        auto plain = std::make_unique<deadline_server>(settings_.request_deadline);
        widen_listen_queue_ = [server = plain.get()] { server->widen_listen_queue(); };
        http_ = std::move(plain);
    }
    const std::size_t workers = settings_.workers;
    http_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    http_->set_payload_max_length(settings_.body_limit);
    http_->set_read_timeout(settings_.read_timeout);
    http_->set_write_timeout(settings_.read_timeout);
    http_->set_keep_alive_timeout(settings_.keep_alive.count());
    // cpp-httplib writes a reply's header and body in separate sends; with Nagle's wait the body
    // would sit until the client's delayed acknowledgement of the header (40 ms on Linux, up to
    // 200 ms on Windows) on every request.
    http_->set_tcp_nodelay(true);
    http_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        current = {steady::now(), 0, {}};
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        const auto took = std::chrono::duration<double, std::milli>(steady::now() - current.start);
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.1f", took.count());
        log_("time=" + utc_text(clock::now()) +
             " address=" + log_value(origin_of(req, settings_).address) +
             " method=" + log_value(req.method) + " path=" + log_value(req.path) +
             " status=" + std::to_string(res.status) + " duration_ms=" + duration +
             (current.incident ? " incident=" + std::to_string(current.incident) : "") +
             (res.status >= 500 ? " cause=" + log_value(current.cause.empty() ? "unknown"
                                                                              : current.cause)
                                : ""));
    });
    http_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
            // Whatever failed was inside one request: it is answered, the site goes on.
            std::string cause = "an exception of an unknown type";
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                cause = e.what();
            } catch (...) {
                // the cause stays unknown; the request is answered all the same
            }
            send(res, http_answer::refused(500, reason_of(500), cause));
        });
    add_exchange_routes();
    add_health_route();
    if (pages_)
        add_console_routes();
    add_error_pages();
}

site_server::~site_server() = default;

void site_server::add_exchange_routes() {
    http_->Post(pattern(settings_.exchange_path), [this](const httplib::Request& req,
                                                httplib::Response& res,
                                                const httplib::ContentReader& reader) {
        const client_origin origin = origin_of(req, settings_);
        try {
            if (!report_limit_->take(address_limit_key(origin.address), clock::now()))
                return send(res, http_answer::refused(429, reason_of(429)));
        } catch (const database_error& e) {
            return send(res, http_answer::refused(503, "the store cannot take the report now",
                                                  e.what()));
        }
        std::string body;
        bool too_large = false;
        const bool read = reader([&](const char* data, std::size_t size) {
            too_large = body.size() + size > settings_.body_limit;
            if (too_large)
                return false;
            body.append(data, size);
            return true;
        });
        // The connection stops reading at the request's deadline; that is the reason then.
        const bool too_slow = !read && steady::now() >= request_deadline_on_this_thread();
        if (!read || too_large) {
            const int status = res.status == 413 || too_large ? 413 : too_slow ? 408 : 400;
            return send(res, http_answer::refused(status, reason_of(status)));
        }
        send(res, answer_report(db_, body, origin.address, utc_text(clock::now())));
    });
    http_->Get(pattern(settings_.notification_path),
               [this](const httplib::Request& req, httplib::Response& res) {
                   const std::size_t query = req.target.find('?');
                   const std::string_view text =
                       query == std::string::npos
                           ? std::string_view()
                           : std::string_view(req.target).substr(query + 1);
                   send(res, answer_notification_request(db_, *report_limit_, text,
                                                         req.remote_addr, utc_text(clock::now())));
               });
    auto not_allowed = [](const httplib::Request&, httplib::Response& res) {
        send(res, http_answer::refused(405, reason_of(405)));
    };
    http_->Get(pattern(settings_.exchange_path), not_allowed);
    for (const std::string& path :
         {pattern(settings_.exchange_path), pattern(settings_.notification_path)}) {
        http_->Put(path, not_allowed);
        http_->Delete(path, not_allowed);
        http_->Patch(path, not_allowed);
    }
    http_->Post(pattern(settings_.notification_path), not_allowed);
}

void site_server::add_console_routes() {
    auto answer = [this](const httplib::Request& req, httplib::Response& res, std::string body) {
        const client_origin origin = origin_of(req, settings_);
        console_request request{req.method,     req.path,
                                {},             {},
                                req.get_header_value("Cookie"),
                                origin.address, origin.secure,
                                req.get_header_value("Authorization")};
        for (const auto& [name, value] : req.params)
            request.query.emplace(name, value);
        if (req.method == "POST") {
            httplib::Params form;
            httplib::detail::parse_query_text(body, form);
            for (const auto& [name, value] : form)
                request.form.emplace(name, value);
        }
        try {
            const console_response page = pages_->handle(request);
            res.status = page.status;
            if (!page.location.empty())
                res.set_header("Location", page.location);
            if (!page.set_cookie.empty())
                res.set_header("Set-Cookie", page.set_cookie);
            for (const auto& [name, value] : page.headers)
                res.set_header(name, value);
            res.set_header("Content-Security-Policy",
                           "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; "
                           "script-src " + html::script_source() +
                               "; form-action 'self'; frame-ancestors 'none'");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("Cache-Control", "no-store");
            res.set_content(page.body, page.content_type.c_str());
        } catch (const database_error& e) {
            send(res, http_answer::refused(503, "the store cannot answer now", e.what()));
        }
    };
    http_->Get(pattern(api::prefix) + ".+",
               [answer](const httplib::Request& req, httplib::Response& res) {
                   answer(req, res, "");
               });
    for (const std::string& path : console::page_paths())
        http_->Get(pattern(path), [answer](const httplib::Request& req, httplib::Response& res) {
            answer(req, res, "");
        });
    for (const std::string& path : console::action_paths())
        http_->Post(pattern(path), [this, answer](const httplib::Request& req,
                                                  httplib::Response& res,
                                                  const httplib::ContentReader& reader) {
            std::string body;
            const bool read = reader([&](const char* data, std::size_t size) {
                if (body.size() + size > settings_.body_limit)
                    return false;
                body.append(data, size);
                return true;
            });
            if (!read)
                return send(res, http_answer::refused(413, reason_of(413)));
            answer(req, res, std::move(body));
        });
}

void site_server::add_health_route() {
    http_->Get("/health", [this](const httplib::Request&, httplib::Response& res) {
        const std::string problem = db_.health_problem(utc_text(clock::now()));
        send(res, problem.empty() ? http_answer{200, "text/plain; charset=utf-8", "ok\n", 0, {}}
                                  : http_answer::refused(503, problem, problem));
    });
}

void site_server::add_error_pages() {
    http_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content(std::string(reason_of(res.status)) + "\n", "text/plain; charset=utf-8");
    });
}

int site_server::bind(const std::string& host, int port) {
    const int bound = port == 0 ? http_->bind_to_any_port(host)
                                : (http_->bind_to_port(host, port) ? port : -1);
    if (bound > 0)
        widen_listen_queue_();
    return bound;
}

void site_server::run() { http_->listen_after_bind(); }

void site_server::stop() { http_->stop(); }

} // namespace tarquel::site
