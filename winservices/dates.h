#pragma once
// The current local date and time and their texts in the user's date formats.
#include <windows.h>

#include <string>

namespace tarquel {

SYSTEMTIME local_now() noexcept;

// Short date and long time, as the general date format shows a date and time.
std::wstring general_date(const SYSTEMTIME& when);

// The long date format of the user's locale.
std::wstring long_date(const SYSTEMTIME& when);

} // namespace tarquel
