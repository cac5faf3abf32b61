/*
 * Counts the bytes that begin a character and cuts before the first one beyond the limit, so a
 * long text is read only as far as the cut.
 */
#include "site/logic/shortened_text.h"

namespace tarquel::site {

std::string shortened(std::string_view text, std::size_t characters) {
    std::size_t seen = 0;
    int continuing = 0; // bytes after the last character's first, of three at most
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool continues = (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
        if (continues && seen > 0 && continuing < 3) {
            ++continuing;
            continue;
        }
        continuing = 0;
        // For 2 characters of "abc", c finds `seen` at 2 and is cut off.
        if (seen++ < characters)
            continue;
        return std::string(text.substr(0, at)) + "\xE2\x80\xA6";
    }
    return std::string(text);
}

} // namespace tarquel::site
