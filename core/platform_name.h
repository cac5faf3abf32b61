#pragma once
// The name under which the report and the diagnosis request present a platform.
#include <cstdint>
#include <string>

namespace tarquel {

inline constexpr std::uint32_t platform_win32s = 0;
inline constexpr std::uint32_t platform_windows_95 = 1;
inline constexpr std::uint32_t platform_nt = 2;

// From the platform identifier and version of GetVersionExA; empty for an unknown identifier.
std::wstring platform_name(std::uint32_t platform_id, std::uint32_t major, std::uint32_t minor);

} // namespace tarquel
