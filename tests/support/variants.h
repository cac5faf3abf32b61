#pragma once
// VARIANT values as the tests hand them to the code under test.
#include <windows.h>
#include <oleauto.h>

namespace tarquel::test {

inline VARIANT number_variant(LONG value) {
    VARIANT result;
    V_VT(&result) = VT_I4;
    V_I4(&result) = value;
    return result;
}

// A new BSTR in a VARIANT, which the receiver clears.
inline VARIANT text_variant(const wchar_t* text) {
    VARIANT result;
    V_VT(&result) = VT_BSTR;
    V_BSTR(&result) = ::SysAllocString(text);
    return result;
}

// `value` without a reference of its own: valid while the caller holds it.
inline VARIANT object_variant(IDispatch* value) {
    VARIANT result;
    V_VT(&result) = VT_DISPATCH;
    V_DISPATCH(&result) = value;
    return result;
}

} // namespace tarquel::test
