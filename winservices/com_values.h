#pragma once
// The library's values as automation values and back: BSTR and VARIANT made from wide text,
// flags and numbers, the one set of these conversions that every layer uses.
#include "winservices/unique_handle.h"

#include <oaidl.h>

#include <cstdint>
#include <string>

namespace tarquel {

// A new BSTR holding `text`, embedded NULs included; raises out of memory (std::bad_alloc) when
// none can be allocated.
BSTR to_bstr(const std::wstring& text);

// The text of `text` whole, embedded NULs included; empty for a null BSTR. Raises only out of
// memory.
std::wstring from_bstr(BSTR text);

inline VARIANT_BOOL to_variant_bool(bool value) noexcept {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// VT_BSTR; raises out of memory as to_bstr does.
unique_variant variant_of(const std::wstring& text);
// VT_BOOL.
unique_variant variant_of(bool value);
// VT_I4.
unique_variant variant_of(std::int32_t value);
// A window or module handle whole, as a pointer-sized integer: VT_I8 on 64-bit Windows, VT_I4 on
// 32-bit, as a LongPtr is.
unique_variant variant_of_handle(const void* handle);

} // namespace tarquel
