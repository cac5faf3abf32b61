#include "winservices/dates.h"

#include "winservices/ansi.h"

namespace tarquel {

namespace {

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

std::wstring general_date(const SYSTEMTIME& when) {
    return date_text(when, DATE_SHORTDATE) + L' ' + time_text(when);
}

std::wstring long_date(const SYSTEMTIME& when) { return date_text(when, DATE_LONGDATE); }

} // namespace tarquel
