/*
 * Builds the subject and plain-text body of the mail about a regression. Values that are text go
 * through mail_line, so a line break inside one cannot start a line of its own.
 */
#include "site/logic/regression_mail.h"

#include <algorithm>

namespace tarquel::site {

std::string mail_line(std::string text) {
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative; without c >= 0
    // they would count as control characters and be blanked.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return (c >= 0 && c < ' ') || c == 0x7F; }, ' ');
    return text;
}

std::pair<std::string, std::string>
regression_mail(const error_signature& parts, const std::string& fixed_in, std::int64_t incident) {
    std::string body =
        "Hello,\n\nan error marked fixed came back in a newer version.\n\n"
        "Error: " +
        mail_line(parts.project + " " + parts.module + "." + parts.routine + ", line " +
                  std::to_string(parts.line) + ", error " + std::to_string(parts.error_number)) +
        "\nFixed in: " + mail_line(fixed_in) + "\nCame back in: " + mail_line(parts.version) +
        "\nIncident: " + std::to_string(incident) +
        "\nSignature: " + mail_line(signature_id(parts)) +
        "\n\nThis is the only mail about this regression. You get these mails "
        "because your settings in the support console ask for them.\n";
    return {"A fixed error came back in a newer version", std::move(body)};
}

} // namespace tarquel::site
