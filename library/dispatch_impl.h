/*
 * Supplies the late-bound half of a dual interface. Names and calls are resolved through type
 * information that is loaded on first need and kept in the object, and Invoke then calls the
 * derived class's own vtable methods. A derived class therefore writes only those methods and gets
 * the IDispatch side from here.
 */
#pragma once
// IUnknown, IDispatch and ISupportErrorInfo for a dual interface, dispatching through the type
// library onto the object's own vtable so the vtable methods stay the only implementation.
#include "library/com_object.h"
#include "library/type_library.h"
#include "winservices/unique_handle.h"

#include <oaidl.h>
#include <windows.h>

namespace tarquel {

// Iid must be the identifier of Interface: it selects the type information, and Invoke calls
// through the vtable which that information describes.
template <typename Interface, const IID& Iid>
class dispatch_impl : public com_object<Interface, ISupportErrorInfo> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (!object)
            return E_POINTER;
        // The object has two IUnknown bases. COM compares IUnknown pointers to tell objects apart,
        // so that query must give the same base each time.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == Iid) {
            *object = static_cast<Interface*>(this);
        } else if (riid == IID_ISupportErrorInfo) {
            *object = static_cast<ISupportErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // Written with this-> because the base depends on the template parameters and its members
        // are not found by plain name.
        this->AddRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) noexcept override {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        const HRESULT hr = ensure_type_info();
        if (SUCCEEDED(hr)) {
            // This reference is the caller's; type_info_ keeps its own.
            type_info_->AddRef();
            *info = type_info_.get();
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) noexcept override {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        const HRESULT hr = ensure_type_info();
        return FAILED(hr) ? hr : ::DispGetIDsOfNames(type_info_.get(), names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argument_error) noexcept override {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        const HRESULT hr = ensure_type_info();
        if (FAILED(hr))
            return hr;
        // Error info left from an earlier call must not be taken for this call's failure.
        ::SetErrorInfo(0, nullptr);
        // The pointer must be the Interface base, not the whole object, because methods are called
        // by their vtable position.
        return type_info_->Invoke(static_cast<Interface*>(this), member, flags, parameters, result,
                                  exception, argument_error);
    }

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) noexcept override {
        return riid == Iid ? S_OK : S_FALSE;
    }

  protected:
    dispatch_impl() noexcept = default;

  private:
    // A failed load leaves the pointer empty, so the next call tries again.
    HRESULT ensure_type_info() noexcept {
        return type_info_ ? S_OK : load_type_info(Iid, type_info_.put());
    }

    com_ptr<ITypeInfo> type_info_;
};

} // namespace tarquel
