/*
 * Percent-encodes an address in one pass, copying the allowed bytes and escaping the rest.
 */
#include "dialogs/mail_address.h"

namespace tarquel::text {

std::string encode_mail_address(std::string_view ansi) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(ansi.size() * 3);
    for (const char c : ansi) {
        // A plain char may be negative, which would break the table index below.
        const auto code = static_cast<unsigned char>(c);
        if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
            (code >= '0' && code <= '9') || code == '@' || code == '.' || code == '-' ||
            code == '_' || code == '+') {
            result.push_back(c);
        } else {
            // Code 0x3F gives nibbles 3 and 15, so "?" becomes "%3F".
            result.push_back('%');
            result.push_back(hex[code >> 4]);
            result.push_back(hex[code & 0xF]);
        }
    }
    return result;
}

} // namespace tarquel::text
