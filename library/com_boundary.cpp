#include "library/com_boundary.h"

#include "winservices/runtime_error.h"

#include <oleauto.h>

#include <new>

namespace tarquel {

namespace {

void set_error_info(REFIID iid, const runtime_error& error) noexcept {
    com_ptr<ICreateErrorInfo> create;
    if (FAILED(::CreateErrorInfo(create.put())))
        return;
    create->SetGUID(iid);
    create->SetSource(const_cast<LPOLESTR>(error.source().c_str()));
    create->SetDescription(const_cast<LPOLESTR>(error.description().c_str()));
    com_ptr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void())))
        ::SetErrorInfo(0, info.get());
}

} // namespace

HRESULT hresult_from_current_exception(REFIID iid) noexcept {
    try {
        const runtime_error error = current_runtime_error();
        set_error_info(iid, error);
        const std::int32_t number = error.number();
        if (number > 0 && number <= 0xFFFF)
            return static_cast<HRESULT>(0x800A0000u | static_cast<std::uint32_t>(number));
        return number < 0 ? static_cast<HRESULT>(number) : E_FAIL;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

BSTR to_bstr(const std::wstring& text) {
    BSTR result = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!result)
        throw std::bad_alloc();
    return result;
}

std::wstring from_bstr(BSTR text) { return text ? std::wstring(text, ::SysStringLen(text)) : L""; }

} // namespace tarquel
