#pragma once
// The console's answers of each kind: a page, a redirect after a form, a refusal with its reason.
#include "site/console/console.h"

#include <string>

namespace tarquel::site {

console_response page_response(std::string page);
// 303 to `to`.
console_response redirect(const std::string& to);
// The reason as plain text, one line.
console_response refused(int status, const std::string& reason);

} // namespace tarquel::site
