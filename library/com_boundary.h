#pragma once
// Where library code meets COM callers: every exception becomes an HRESULT with error info, so
// that nothing escapes into the host. A run-time error n arrives as 0x800A0000 | n.
#include "winservices/com_values.h"
#include "winservices/unique_handle.h"

#include <windows.h>

#include <source_location>

namespace tarquel {

// The HRESULT for the current exception (as winservices/error_translation.h translates it); sets
// the thread's error info for interface `iid`. `where` is the method that caught it.
HRESULT hresult_from_current_exception(REFIID iid, std::source_location where) noexcept;

template <typename Body>
HRESULT com_boundary(REFIID iid, Body&& body,
                     std::source_location where = std::source_location::current()) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return hresult_from_current_exception(iid, where);
    }
}

} // namespace tarquel
