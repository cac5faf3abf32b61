#pragma once
// Readers and writers of plain stored properties for the dual interfaces: output pointers are
// checked first, strings are copied at the boundary.
#include "library/com_boundary.h"

#include <cstdint>
#include <string>

namespace tarquel {

template <const IID& Iid> struct property_access {
    static HRESULT get(BSTR* value, const std::wstring& field) noexcept {
        if (!value)
            return E_POINTER;
        return com_boundary(Iid, [&] { *value = to_bstr(field); });
    }
    static HRESULT get(VARIANT_BOOL* value, bool field) noexcept {
        if (!value)
            return E_POINTER;
        *value = to_variant_bool(field);
        return S_OK;
    }
    static HRESULT get(long* value, std::int32_t field) noexcept {
        if (!value)
            return E_POINTER;
        *value = field;
        return S_OK;
    }
    static HRESULT put(std::wstring& field, BSTR value) noexcept {
        return com_boundary(Iid, [&] { field = from_bstr(value); });
    }
    static HRESULT put(bool& field, VARIANT_BOOL value) noexcept {
        field = value != VARIANT_FALSE;
        return S_OK;
    }
    static HRESULT put(std::int32_t& field, long value) noexcept {
        field = value;
        return S_OK;
    }
};

} // namespace tarquel
