/*
 * Turns the exception being handled into an HRESULT and leaves its source and description in the
 * thread's error info for the COM caller.
 */
#include "library/com_boundary.h"

#include "winservices/error_translation.h"
#include "winservices/runtime_error.h"

#include <oleauto.h>

namespace tarquel {

namespace {

// Best effort: when a step fails, the caller still gets the HRESULT, just without the texts.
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

HRESULT hresult_from_current_exception(REFIID iid, std::source_location where) noexcept {
    try {
        // Needs an exception in flight, so call it only from a catch block.
        const runtime_error error = current_runtime_error(where);
        set_error_info(iid, error);
        return hresult_from_error_number(error.number());
    } catch (...) {
        // Only copying the error's texts can fail, and only for want of memory.
        return E_OUTOFMEMORY;
    }
}

} // namespace tarquel
