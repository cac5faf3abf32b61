/*
 * Reads the local clock and file times as SYSTEMTIME values, counts the calendar days between two
 * of them and formats them for the user's locale. The texts come from the ANSI format calls and
 * are widened with from_ansi.
 */
#include "winservices/dates.h"

#include "winservices/ansi.h"
#include "winservices/text_file.h"

namespace tarquel {

namespace {

// Gives an empty text when the system rejects the date, so general_date still returns its
// separating blank.
std::wstring date_text(const SYSTEMTIME& when, DWORD flags) {
    char buffer[128] = {};
    const int length =
        ::GetDateFormatA(LOCALE_USER_DEFAULT, flags, &when, nullptr, buffer, sizeof buffer);
    return length > 0 ? from_ansi(buffer) : std::wstring();
}

std::wstring time_text(const SYSTEMTIME& when) {
    char buffer[128] = {};
    const int length =
        ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &when, nullptr, buffer, sizeof buffer);
    return length > 0 ? from_ansi(buffer) : std::wstring();
}

} // namespace

SYSTEMTIME local_now() noexcept {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return now;
}

SYSTEMTIME file_modified(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        raise_file_error(::GetLastError());
    FILETIME local{};
    SYSTEMTIME when{};
    if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !::FileTimeToSystemTime(&local, &when))
        raise_file_error(::GetLastError());
    return when;
}

int calendar_days_between(const SYSTEMTIME& from, const SYSTEMTIME& to) noexcept {
    // Days since a fixed epoch of the civil calendar, from the date parts alone.
    const auto day_number = [](const SYSTEMTIME& when) {
        const int month = when.wMonth, day = when.wDay;
        // January and February count as the last months of the year before, which puts a leap day
        // at the very end of a year.
        const int year = when.wYear - (month <= 2 ? 1 : 0);
        const int era = year / 400;
        const int year_of_era = year - era * 400;
        // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for
        // March, 31 for April, 61 for May.
        const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const int day_of_era =
            year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
        // 400 years have 146097 days. 31 December 2023 gives 739190 and 1 January 2024 gives
        // 739191, a difference of 1.
        return era * 146097 + day_of_era;
    };
    return day_number(to) - day_number(from);
}

std::wstring general_date(const SYSTEMTIME& when) {
    return date_text(when, DATE_SHORTDATE) + L' ' + time_text(when);
}

std::wstring long_date(const SYSTEMTIME& when) { return date_text(when, DATE_LONGDATE); }

} // namespace tarquel
