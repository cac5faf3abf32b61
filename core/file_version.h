#pragma once
// Reading the version resource of a program or library file.
#include <string>

namespace tarquel {

// One string of the file's first string table; empty when the file, its resource, its
// translation table or the string is missing. Never fails.
std::wstring GetVersionString(const std::wstring& FileName, const std::wstring& StringName);

std::wstring GetCompanyName(const std::wstring& FileName);

// The one-line summary of the file's fixed version block, empty when it has none. A name
// without "\" is looked for in the system folder, and `FileName` receives that path. Unexpected
// failures go to the standard procedure error trap.
std::wstring FileInfo(std::wstring& FileName, const std::wstring& Separator);

} // namespace tarquel
