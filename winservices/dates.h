#pragma once
// The current local date and time and their texts in the user's date formats.
#include <windows.h>

#include <string>

namespace tarquel {

SYSTEMTIME local_now() noexcept;

// The local date and time `path` was last written; raises the file error (53, 76 or 75) when
// its attributes cannot be read.
SYSTEMTIME file_modified(const std::wstring& path);

// The number of midnights from `from` to `to` (negative when `to` is earlier): 1 for yesterday.
int calendar_days_between(const SYSTEMTIME& from, const SYSTEMTIME& to) noexcept;

// Short date and long time, as the general date format shows a date and time.
std::wstring general_date(const SYSTEMTIME& when);

// The long date format of the user's locale.
std::wstring long_date(const SYSTEMTIME& when);

} // namespace tarquel
