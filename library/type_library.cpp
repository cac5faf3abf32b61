#include "library/type_library.h"

#include "winservices/this_module.h"
#include "winservices/unique_handle.h"

#include <oleauto.h>

namespace tarquel {

HRESULT load_type_info(REFIID iid, ITypeInfo** info) noexcept {
    try {
        com_ptr<ITypeLib> library;
        const HRESULT hr = ::LoadTypeLibEx(this_module_path().c_str(), REGKIND_NONE, library.put());
        if (FAILED(hr))
            return hr;
        return library->GetTypeInfoOfGuid(iid, info);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace tarquel
