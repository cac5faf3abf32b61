#include "winservices/runtime_error.h"

#include "winservices/library_info.h"

#include <limits>
#include <new>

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

runtime_error current_runtime_error() {
    try {
        throw;
    } catch (const runtime_error& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return runtime_error(error_number::out_of_memory, library_title, L"Out of memory");
    } catch (...) {
        return runtime_error(error_number::invalid_argument, library_title,
                             L"Invalid procedure call or argument");
    }
}

} // namespace tarquel
