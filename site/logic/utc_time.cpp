/*
 * Writes a system-clock time as a fixed-width UTC text, and shortens such a text to the minute for
 * display.
 */
#include "site/logic/utc_time.h"

#include <ctime>

namespace tarquel::site {

std::string utc_text(clock::time_point time) {
    const std::time_t seconds = clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string readable_utc(const std::string& utc) {
    // An empty text, or one of another shape, is handed back unchanged.
    if (utc.size() != 20 || utc[10] != 'T')
        return utc;
    return utc.substr(0, 10) + " " + utc.substr(11, 5) + " UTC";
}

} // namespace tarquel::site
