#pragma once
// Readable texts for WinINet error codes, and the text a fetch leaves when an error stops it.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarquel {

// The message for a WinINet error code; "Error details not available." for a code without one.
std::wstring internet_error_text(std::int32_t code);

// "Error <number> <description> occured.", followed for the WinINet codes 12001 to 12036 by two
// blanks and the code's message in parentheses.
std::wstring fetch_failure_text(std::int32_t number, std::wstring_view description);

} // namespace tarquel
