#pragma once
// One named string of a file's version resource, for the first translation of the resource.
#include <string>

namespace tarquel {

// The string `name` ("ProductName", "CompanyName", ...) of the version resource of `file`; empty
// when the file, its resource, its translation table or the string is missing. Never raises.
std::wstring version_string(const std::wstring& file, const std::wstring& name) noexcept;

} // namespace tarquel
