#pragma once
// Times as the store keeps them: UTC texts 2024-05-01T12:00:00Z, which sort as the times do.
#include <chrono>
#include <string>

namespace tarquel::site {

using clock = std::chrono::system_clock;

std::string utc_text(clock::time_point time);

// "2024-05-01 12:00 UTC", for pages.
std::string readable_utc(const std::string& utc);

} // namespace tarquel::site
