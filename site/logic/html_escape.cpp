/*
 * Rewrites text for HTML output, byte by byte for ASCII and sequence by sequence for the rest.
 * html_escape asks sequence_length about a byte from 0x80 up, copies what is well-formed and
 * replaces what is not. No byte is dropped without a mark in its place.
 */
#include "site/logic/html_escape.h"

namespace tarquel::site {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `i`, 0 when there is none.
std::size_t sequence_length(std::string_view text, std::size_t i) {
    // i must lie inside the text. Continuation bytes and the leads 0xC0, 0xC1 and 0xF5 up get
    // length 0: none of them begins a valid sequence.
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
        return 0; // overlong, a surrogate, or beyond U+10FFFF
    return length;
}

} // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = sequence_length(text, i);
            if (length == 0) {
                out += replacement;
                // Moves on by one byte only, so that a "<" after a cut-off sequence is still seen
                // and escaped rather than swallowed with it.
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\t':
        case '\r':
        case '\n':
            out.push_back(static_cast<char>(c));
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += replacement;
            else
                out.push_back(static_cast<char>(c));
        }
        // Reached for ASCII only; the branch above advances i itself.
        ++i;
    }
    return out;
}

} // namespace tarquel::site
