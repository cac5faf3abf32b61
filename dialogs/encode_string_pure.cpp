/*
 * Percent-escapes ANSI bytes for links: one shared loop writes the output, and each public
 * function supplies the rule for the bytes that stay as they are.
 */
#include "dialogs/encode_string.h"

namespace tarquel::text {

namespace {

// One input byte gives one or three output bytes, so reserving three times the size avoids any
// regrowth. "/" is 0x2F and becomes "%2F".
template <typename Keep> std::string percent_encode(std::string_view ansi, Keep keep) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(ansi.size() * 3);
    for (const char c : ansi) {
        // Unsigned, or bytes from 0x80 up could turn negative and index outside `hex`.
        const auto code = static_cast<unsigned char>(c);
        if (keep(code)) {
            result.push_back(c);
        } else {
            result.push_back('%');
            result.push_back(hex[code >> 4]);
            result.push_back(hex[code & 0xF]);
        }
    }
    return result;
}

} // namespace

// The range from "A" to "z" also keeps the six characters between "Z" and "a", such as "_", while
// digits are escaped: "1" becomes "%31".
std::string encode_string(std::string_view ansi) {
    return percent_encode(ansi, [](unsigned char code) {
        return (code >= 'A' && code <= 'z') || code == '=';
    });
}

std::string encode_mail_address(std::string_view ansi) {
    return percent_encode(ansi, [](unsigned char code) {
        return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
               (code >= '0' && code <= '9') || code == '@' || code == '.' || code == '-' ||
               code == '_' || code == '+';
    });
}

} // namespace tarquel::text
