#pragma once
// Late-bound calls on automation objects, by member name.
#include "winservices/unique_handle.h"

#include <oaidl.h>

#include <initializer_list>

namespace tarquel {

// Calls member `name` of `object` with `arguments` in their natural order. A failure raises a
// run-time error: the member's own error number when it reports one, otherwise the HRESULT.
unique_variant invoke_member(IDispatch* object, const wchar_t* name, WORD flags,
                             std::initializer_list<VARIANT> arguments = {});

} // namespace tarquel
