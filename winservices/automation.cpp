#include "winservices/automation.h"

#include "winservices/runtime_error.h"

#include <oleauto.h>

#include <algorithm>
#include <vector>

namespace tarquel {

namespace {

[[noreturn]] void raise_automation_error(HRESULT hr, EXCEPINFO& exception) {
    if (exception.pfnDeferredFillIn)
        exception.pfnDeferredFillIn(&exception);
    const unique_bstr source(exception.bstrSource);
    const unique_bstr description(exception.bstrDescription);
    const unique_bstr help(exception.bstrHelpFile);
    HRESULT code = hr;
    if (hr == DISP_E_EXCEPTION)
        code = exception.scode != 0 ? exception.scode : static_cast<HRESULT>(exception.wCode);
    std::int32_t number = static_cast<std::int32_t>(code);
    if ((static_cast<std::uint32_t>(code) & 0xFFFF0000u) == 0x800A0000u)
        number = static_cast<std::int32_t>(code & 0xFFFF);
    throw runtime_error(number, source.get() ? source.get() : L"",
                        description.get() ? description.get() : L"Automation error");
}

} // namespace

unique_variant invoke_member(IDispatch* object, const wchar_t* name, WORD flags,
                             std::initializer_list<VARIANT> arguments) {
    if (!object)
        raise(91, L"Object variable or With block variable not set");
    DISPID member = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member);
    if (FAILED(hr))
        raise(438, L"Object doesn't support this property or method");

    std::vector<VARIANT> reversed(arguments.begin(), arguments.end());
    std::reverse(reversed.begin(), reversed.end());
    DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    DISPID put_id = DISPID_PROPERTYPUT;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        parameters.rgdispidNamedArgs = &put_id;
        parameters.cNamedArgs = 1;
    }
    unique_variant result;
    EXCEPINFO exception{};
    UINT argument_error = 0;
    hr = object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, result.get(),
                        &exception, &argument_error);
    if (FAILED(hr))
        raise_automation_error(hr, exception);
    return result;
}

} // namespace tarquel
