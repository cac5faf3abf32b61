/*
 * Calls automation members by name through IDispatch: the name is looked up as a DISPID, the
 * member is invoked with its arguments in reverse order, and a failed call is raised through
 * raise_invoke_failure. The argument VARIANTs are copied bit by bit and not cleared here, so the
 * caller still owns their contents and must keep them alive until the call returns. create_object
 * supplies an object to call, and object_of takes one out of a call's result so that it can be
 * called in turn.
 */
#include "winservices/automation.h"

#include "winservices/error_translation.h"
#include "winservices/runtime_error.h"

#include <oleauto.h>

#include <algorithm>
#include <vector>

namespace tarquel {

unique_variant invoke_member(IDispatch* object, const wchar_t* name, WORD flags,
                             std::initializer_list<VARIANT> arguments) {
    if (!object)
        raise(error_number::object_not_set, L"Object variable or With block variable not set");
    DISPID member = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member);
    if (FAILED(hr))
        raise(error_number::no_such_member, L"Object doesn't support this property or method");

    // DISPPARAMS holds the last argument first: the arguments (a, b, c) are passed as c, b, a.
    std::vector<VARIANT> reversed(arguments.begin(), arguments.end());
    std::reverse(reversed.begin(), reversed.end());
    DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    DISPID put_id = DISPID_PROPERTYPUT;
    // A property put has to name its new value DISPID_PROPERTYPUT. The one name belongs to the
    // first element of the reversed array, the caller's last argument: with (index, value), value
    // is named and index stays positional.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        parameters.rgdispidNamedArgs = &put_id;
        parameters.cNamedArgs = 1;
    }
    unique_variant result;
    unique_excepinfo exception;
    UINT argument_error = 0;
    hr = object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, result.get(),
                        exception.get(), &argument_error);
    if (FAILED(hr))
        raise_invoke_failure(hr, exception);
    return result;
}

unique_variant invoke_named(IDispatch* object, const wchar_t* name, WORD flags,
                            std::initializer_list<named_argument> arguments) {
    if (!object)
        raise(error_number::object_not_set, L"Object variable or With block variable not set");
    // The member's name comes first, its arguments' names after it.
    std::vector<LPOLESTR> names{const_cast<LPOLESTR>(name)};
    for (const named_argument& argument : arguments)
        names.push_back(const_cast<LPOLESTR>(argument.name));
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    const HRESULT found = object->GetIDsOfNames(
        IID_NULL, names.data(), static_cast<UINT>(names.size()), LOCALE_USER_DEFAULT, ids.data());
    // The lookup also fails when only an argument's name is unknown, so the member's own id is
    // examined before the HRESULT to tell the two errors apart.
    if (ids[0] == DISPID_UNKNOWN)
        raise(error_number::no_such_member, L"Object doesn't support this property or method");
    if (FAILED(found))
        raise(error_number::no_such_named_argument, L"Named argument not found");
    // Last argument first, as automation clients pass them.
    std::vector<VARIANT> values;
    for (const named_argument& argument : arguments)
        values.push_back(*argument.value);
    std::reverse(values.begin(), values.end());
    // The ids skip the member's own and are reversed like the values, so that each id still stands
    // at its value's position.
    std::vector<DISPID> argument_ids(ids.begin() + 1, ids.end());
    std::reverse(argument_ids.begin(), argument_ids.end());
    DISPPARAMS parameters{values.data(), argument_ids.data(), static_cast<UINT>(values.size()),
                          static_cast<UINT>(values.size())};
    unique_variant result;
    unique_excepinfo exception;
    UINT argument_error = 0;
    const HRESULT hr = object->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                      result.get(), exception.get(), &argument_error);
    if (FAILED(hr))
        raise_invoke_failure(hr, exception);
    return result;
}

com_ptr<IDispatch> create_object(const wchar_t* program_id) {
    CLSID id{};
    com_ptr<IDispatch> object;
    if (FAILED(::CLSIDFromProgID(program_id, &id)) ||
        FAILED(::CoCreateInstance(id, nullptr, CLSCTX_SERVER, IID_IDispatch, object.put_void())))
        raise(error_number::cannot_create_object, L"ActiveX component can't create object");
    return object;
}

// Only an exact VT_DISPATCH with a non-null pointer passes; a null object or a VT_UNKNOWN result
// raises the error as well.
com_ptr<IDispatch> object_of(unique_variant& result) {
    VARIANT* value = result.get();
    if (value->vt == VT_DISPATCH && value->pdispVal)
        return com_ptr<IDispatch>(value->pdispVal);
    raise(error_number::object_required, L"Object required");
}

} // namespace tarquel
