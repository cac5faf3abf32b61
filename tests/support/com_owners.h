#pragma once
// The owners of COM values that the tests hold: the library's own BSTR and interface owners
// (header-only, so that clients which link nothing of the library can use them too), a BSTR's
// text and a new BSTR made from a text.
#include "winservices/unique_handle.h"

#include <string>
#include <string_view>

namespace tarquel::test {

using tarquel::com_ptr;
using tarquel::unique_bstr;

// The whole text of a BSTR, embedded NULs included; a null BSTR is the empty text.
inline std::wstring bstr_contents(BSTR value) {
    return value ? std::wstring(value, ::SysStringLen(value)) : std::wstring();
}

// A new BSTR holding `text`; empty when there is no memory for it.
inline unique_bstr make_bstr(std::wstring_view text) {
    return unique_bstr(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

} // namespace tarquel::test
