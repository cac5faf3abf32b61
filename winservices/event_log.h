#pragma once
// Writing one entry to the Windows event log. The advapi32 functions are reached through a table
// that tests replace to see the exact arguments.
#include <windows.h>

#include <cstdint>
#include <string>

namespace tarquel {

struct event_log_functions {
    HANDLE(WINAPI* RegisterEventSourceA)(LPCSTR server, LPCSTR source);
    BOOL(WINAPI* ReportEventA)
    (HANDLE source, WORD type, WORD category, DWORD event_id, PSID user, WORD string_count,
     DWORD data_size, LPCSTR* strings, LPVOID data);
    BOOL(WINAPI* DeregisterEventSource)(HANDLE source);
};

// The table in use: advapi32's own functions unless a test has put others in.
event_log_functions& event_log_api() noexcept;

inline constexpr std::int32_t event_logged = 0;     // evSucess
inline constexpr std::int32_t event_not_logged = 1; // evFailure

struct event_entry {
    std::int32_t EventType = 0;
    std::wstring EventSource;
    std::int32_t EventCategory = 0;
    std::int32_t EventID = 0;
    std::wstring Data;
    std::wstring InsertionString; // the one insertion string; empty when there is none
};

// The event identifier with the severity bits of `event_type` (1 error, 2 warning,
// 4 information; any other type adds none).
std::uint32_t event_identifier(std::int32_t event_type, std::int32_t event_id) noexcept;

// Reports `entry` under its source: event_logged when the log took it, event_not_logged otherwise.
// Raises overflow when the type or category does not fit 16 bits.
std::int32_t report_event(const event_entry& entry);

} // namespace tarquel
