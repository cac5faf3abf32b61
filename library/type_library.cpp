#include "library/type_library.h"

#include "winservices/this_module.h"
#include "winservices/unique_handle.h"

#include <oleauto.h>

namespace tarquel {

namespace {

// Objects may be made on several apartment threads at once: the first library to be installed
// here is kept and a second one loaded meanwhile is let go.
ITypeLib* loaded = nullptr;

HRESULT type_library(ITypeLib** library) noexcept {
    if (ITypeLib* present = static_cast<ITypeLib*>(::InterlockedCompareExchangePointer(
            reinterpret_cast<void**>(&loaded), nullptr, nullptr))) {
        *library = present;
        return S_OK;
    }
    com_ptr<ITypeLib> fresh;
    try {
        const HRESULT hr = ::LoadTypeLibEx(this_module_path().c_str(), REGKIND_NONE, fresh.put());
        if (FAILED(hr))
            return hr;
    } catch (...) {
        return E_OUTOFMEMORY; // this_module_path could not hold the path
    }
    void* earlier = ::InterlockedCompareExchangePointer(reinterpret_cast<void**>(&loaded),
                                                        fresh.get(), nullptr);
    *library = earlier ? static_cast<ITypeLib*>(earlier) : fresh.detach();
    return S_OK;
}

} // namespace

HRESULT load_type_info(REFIID iid, ITypeInfo** info) noexcept {
    ITypeLib* library = nullptr;
    const HRESULT hr = type_library(&library);
    return FAILED(hr) ? hr : library->GetTypeInfoOfGuid(iid, info);
}

void release_type_library() noexcept {
    if (void* library = ::InterlockedExchangePointer(reinterpret_cast<void**>(&loaded), nullptr))
        static_cast<ITypeLib*>(library)->Release();
}

} // namespace tarquel
