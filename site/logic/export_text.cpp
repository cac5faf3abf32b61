/*
 * Turns arbitrary bytes into a quoted JSON string or a quoted CSV field. json_string walks the
 * text one UTF-8 character at a time, with utf8_length telling it how far to step and which bytes
 * to replace. csv_field works byte by byte and does not check the encoding.
 */
#include "site/logic/export_text.h"

namespace tarquel::site {

namespace {

// The length of the UTF-8 character at the start of `text`, or 0 when none begins there.
std::size_t utf8_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads text[0] at once, so the text must not be empty; json_string's loop condition sees to
    // that.
    const unsigned char first = byte(0);
    const std::size_t length = first < 0x80           ? 1
                               : (first >> 5) == 0x6  ? 2
                               : (first >> 4) == 0xE  ? 3
                               : (first >> 3) == 0x1E ? 4
                                                      : 0;
    if (length == 0 || length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // Overlong forms and surrogates begin nothing either.
    if ((length == 2 && first < 0xC2) || (length == 3 && first == 0xE0 && byte(1) < 0xA0) ||
        (length == 3 && first == 0xED && byte(1) >= 0xA0) ||
        (length == 4 && first == 0xF0 && byte(1) < 0x90) ||
        (length == 4 && (first > 0xF4 || (first == 0xF4 && byte(1) >= 0x90))))
        return 0;
    return length;
}

} // namespace

std::string json_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(text.size() + 2);
    while (!text.empty()) {
        const std::size_t length = utf8_length(text);
        if (length == 0) {
            out += "\\ufffd";
            // Only one byte is dropped, so a good character right after a broken one is kept.
            text.remove_prefix(1);
            continue;
        }
        const auto c = static_cast<unsigned char>(text[0]);
        if (length > 1)
            out.append(text.substr(0, length));
        else if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else
            out += static_cast<char>(c);
        text.remove_prefix(length);
    }
    return out + "\"";
}

std::string csv_field(std::string_view text) {
    std::string out = "\"";
    // Only the first byte matters: -5 is written as "'-5".
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                          text[0] == '\t' || text[0] == '\r'))
        out += '\'';
    for (const char c : text) {
        // The text 5" becomes "5""" once the outer quotes are added.
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace tarquel::site
