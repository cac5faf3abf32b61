#pragma once
// Where library code meets COM callers: every exception becomes an HRESULT with error info, so
// that nothing escapes into the host. A run-time error n arrives as 0x800A0000 | n.
#include "winservices/unique_handle.h"

#include <windows.h>

#include <string>

namespace tarquel {

// The HRESULT for the current exception; sets the thread's error info for interface `iid`.
HRESULT hresult_from_current_exception(REFIID iid) noexcept;

template <typename Body> HRESULT com_boundary(REFIID iid, Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return hresult_from_current_exception(iid);
    }
}

// A new BSTR holding `text`; raises out of memory when none can be allocated.
BSTR to_bstr(const std::wstring& text);
std::wstring from_bstr(BSTR text);

inline VARIANT_BOOL to_variant_bool(bool value) noexcept {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace tarquel
