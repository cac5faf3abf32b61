#pragma once
// The addresses staff may link to from the site (a fix, a bug filed): plain http:// and https://
// addresses, so that no link runs script (javascript:) or opens a file or another scheme.
#include <string_view>

namespace tarquel::site {

// True for at most 2,000 bytes beginning "http://" or "https://" with no blank, control
// character or byte outside ASCII.
bool is_web_address(std::string_view address);

} // namespace tarquel::site
