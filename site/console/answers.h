#pragma once
// The console's answers of every kind: a page, a redirect, a refusal in plain text.
#include "site/console/console.h"

#include <string>

namespace tarquel::site {

console_response page_response(std::string page, int status = 200);
console_response redirect(const std::string& to);
console_response refused(int status, const std::string& reason);

} // namespace tarquel::site
