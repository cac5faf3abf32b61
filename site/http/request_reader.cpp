#include "site/http/request_reader.h"

#include <boost/beast/http.hpp>

#include <optional>

namespace tarquel::site {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

bool same_text(std::string_view a, std::string_view b) {
    return beast::iequals(beast::string_view(a.data(), a.size()),
                          beast::string_view(b.data(), b.size()));
}

} // namespace

struct request_reader::parsing {
    std::optional<http::request_parser<http::string_body>> parser;
};

request_reader::request_reader(std::size_t header_limit, std::size_t header_lines,
                               std::size_t body_limit)
    : parsing_(std::make_unique<parsing>()), header_limit_(header_limit),
      header_lines_(header_lines), body_limit_(body_limit) {
    begin();
}

request_reader::~request_reader() = default;

void request_reader::begin() {
    auto& parser = parsing_->parser.emplace();
    parser.header_limit(static_cast<std::uint32_t>(header_limit_));
    parser.body_limit(body_limit_);
    request_ = {};
    refusal_ = 0;
    header_taken_ = body_taken_ = false;
}

std::size_t request_reader::put(std::string_view bytes) {
    auto& parser = *parsing_->parser;
    std::size_t taken = 0;
    while (!refusal_ && !parser.is_done() && taken < bytes.size()) {
        beast::error_code failed;
        const std::size_t used =
            parser.put(boost::asio::buffer(bytes.data() + taken, bytes.size() - taken), failed);
        taken += used;
        if (failed == http::error::need_more)
            break;
        if (failed) {
            refusal_ = failed == http::error::header_limit ? 431
                       : failed == http::error::body_limit ? 413
                                                           : 400;
            break;
        }
        if (parser.is_header_done() && !header_taken_)
            take_header();
        if (used == 0)
            break;
    }
    if (!refusal_ && parser.is_done() && !body_taken_) {
        request_.body = std::move(parser.get().body());
        body_taken_ = true;
    }
    return taken;
}

void request_reader::take_header() {
    header_taken_ = true;
    const auto& header = parsing_->parser->get();
    request_.method = std::string(header.method_string());
    request_.target = std::string(header.target());
    const std::size_t query = request_.target.find('?');
    request_.path = request_.target.substr(0, query);
    request_.query = query == std::string::npos ? "" : request_.target.substr(query + 1);
    std::size_t hosts = 0, codings = 0;
    for (const auto& field : header) {
        request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        hosts += field.name() == http::field::host;
        codings += field.name() == http::field::transfer_encoding;
    }
    const std::string expect = request_.header("Expect");
    if (request_.headers.size() > header_lines_)
        refusal_ = 431;
    else if (hosts > 1 || (header.version() == 11 && hosts == 0))
        refusal_ = 400;
    else if (header.method() == http::verb::unknown)
        refusal_ = 501;
    // Chunked alone is the one transfer coding taken, and only from HTTP/1.1: any other is a body
    // whose end the site would judge otherwise than whoever passed it on.
    else if (codings > 0 && (header.version() != 11 || codings > 1 ||
                             !same_text(request_.header("Transfer-Encoding"), "chunked")))
        refusal_ = 400;
    else if (!expect.empty() && (header.version() != 11 || !same_text(expect, "100-continue")))
        refusal_ = 417;
}

bool request_reader::header_done() const { return header_taken_; }

bool request_reader::done() const { return !refusal_ && parsing_->parser->is_done(); }

int request_reader::refusal() const { return refusal_; }

bool request_reader::expects_continue() const {
    return header_taken_ && !parsing_->parser->is_done() && !request_.header("Expect").empty();
}

bool request_reader::keep_alive() const { return parsing_->parser->keep_alive(); }

unsigned request_reader::version() const { return parsing_->parser->get().version(); }

http_request& request_reader::request() { return request_; }

} // namespace tarquel::site
