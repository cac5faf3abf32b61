/*
 * Judges an address by its form alone, without parsing or fetching it; the scheme must be in lower
 * case.
 */
#include "site/logic/web_address.h"

#include <algorithm>

namespace tarquel::site {

bool is_web_address(std::string_view address) {
    return address.size() <= 2000 &&
           (address.starts_with("https://") || address.starts_with("http://")) &&
           std::all_of(address.begin(), address.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

} // namespace tarquel::site
