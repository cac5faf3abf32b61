#pragma once
// The mail that tells staff a fixed error came back in a newer version (a regression), and the
// rule every mail's body keeps for values from a report.
#include "site/logic/incident_report.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tarquel::site {

// `text` for a line of a mail's body: line breaks and other control characters become blanks,
// so that a value stays on the line it was put in.
std::string mail_line(std::string text);

// Subject and body (plain text) about the family of `parts` (its version the one that came
// back), fixed in `fixed_in`, regressed by `incident`. No value from a report goes into the
// subject, so that no header can be made from one.
std::pair<std::string, std::string>
regression_mail(const error_signature& parts, const std::string& fixed_in, std::int64_t incident);

} // namespace tarquel::site
