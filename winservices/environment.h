#pragma once
// The process's environment variables, as the text of an expandable registry value uses them.
#include <optional>
#include <string>

namespace tarquel {

// `text` with each "%name%" of a defined variable replaced by its value (an undefined one stays
// as it is); nothing when the system cannot expand it (a result beyond 32,767 characters).
std::optional<std::wstring> expand_environment_strings(const std::wstring& text);

} // namespace tarquel
