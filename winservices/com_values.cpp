/*
 * Makes BSTRs and VARIANTs from the library's values. Each variant_of overload sets the type tag
 * together with the union member that the tag selects, and hands the filled unique_variant to the
 * caller.
 */
#include "winservices/com_values.h"

#include <oleauto.h>

#include <new>

namespace tarquel {

BSTR to_bstr(const std::wstring& text) {
    BSTR result = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // Empty text still gives an allocated BSTR of length zero, so null means only that memory ran
    // out.
    if (!result)
        throw std::bad_alloc();
    return result;
}

std::wstring from_bstr(BSTR text) { return text ? std::wstring(text, ::SysStringLen(text)) : L""; }

unique_variant variant_of(const std::wstring& text) {
    unique_variant result;
    // Allocated before the tag is set: if to_bstr throws, the variant is not yet marked as holding
    // a BSTR.
    V_BSTR(result.get()) = to_bstr(text);
    V_VT(result.get()) = VT_BSTR;
    return result;
}

unique_variant variant_of(bool value) {
    unique_variant result;
    V_VT(result.get()) = VT_BOOL;
    V_BOOL(result.get()) = to_variant_bool(value);
    return result;
}

unique_variant variant_of(std::int32_t value) {
    unique_variant result;
    V_VT(result.get()) = VT_I4;
    V_I4(result.get()) = value;
    return result;
}

unique_variant variant_of_handle(const void* handle) {
    unique_variant result;
#ifdef _WIN64
    V_VT(result.get()) = VT_I8;
    V_I8(result.get()) = reinterpret_cast<LONG_PTR>(handle);
#else
    V_VT(result.get()) = VT_I4;
    V_I4(result.get()) = reinterpret_cast<LONG_PTR>(handle);
#endif
    return result;
}

} // namespace tarquel
