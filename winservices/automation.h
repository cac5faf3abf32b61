#pragma once
// Late-bound calls on automation objects, by member name. Their arguments are made with the
// helpers of com_values.h.
#include "winservices/com_values.h"
#include "winservices/unique_handle.h"

#include <oaidl.h>

#include <initializer_list>
#include <string>

namespace tarquel {

// Calls member `name` of `object` with `arguments` in their natural order. A failure raises a
// run-time error: the member's own error number when it reports one, otherwise the HRESULT.
unique_variant invoke_member(IDispatch* object, const wchar_t* name, WORD flags,
                             std::initializer_list<VARIANT> arguments = {});

struct named_argument {
    const wchar_t* name;
    const VARIANT* value;
};

// Calls member `name` of `object` with arguments given by their names, in any order. Fails as
// invoke_member does; a name the member does not know raises error 448 ("Named argument not
// found").
unique_variant invoke_named(IDispatch* object, const wchar_t* name, WORD flags,
                            std::initializer_list<named_argument> arguments);

// Creates the automation object registered under `program_id`; raises error 429 when it cannot.
com_ptr<IDispatch> create_object(const wchar_t* program_id);

// The object a call returned; raises error 424 ("Object required") when it holds none.
com_ptr<IDispatch> object_of(unique_variant& result);

} // namespace tarquel
