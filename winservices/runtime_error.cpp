/*
 * Both overflow paths end in the same throw, so a value that does not fit carries error 6 and the
 * library's title: 32767 passes, 32768 raises.
 */
#include "winservices/runtime_error.h"

#include "winservices/library_info.h"

#include <limits>

namespace tarquel {

void raise(std::int32_t number, std::wstring description) {
    throw runtime_error(number, library_title, std::move(description));
}

void raise_overflow() { raise(error_number::overflow, L"Overflow"); }

std::int16_t to_int16(std::int32_t value) {
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        raise_overflow();
    return static_cast<std::int16_t>(value);
}

} // namespace tarquel
