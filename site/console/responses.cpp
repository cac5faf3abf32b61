/*
 * Fills a console_response for a redirect, a page or a refusal, leaving the fields it does not set
 * at their defaults.
 */
#include "site/console/responses.h"

namespace tarquel::site {

console_response redirect(const std::string& to) {
    console_response response;
    // 303 makes the browser fetch the target with GET, so reloading it does not post the form
    // again.
    response.status = 303;
    response.location = to;
    return response;
}

console_response page_response(std::string page) {
    console_response response;
    response.body = std::move(page);
    return response;
}

console_response refused(int status, const std::string& reason) {
    console_response response;
    response.status = status;
    response.content_type = "text/plain; charset=utf-8";
    response.body = reason + "\n";
    return response;
}

} // namespace tarquel::site
