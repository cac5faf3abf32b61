#pragma once
// Reference counting shared by the library's COM objects: each live object keeps the DLL loaded
// (DllCanUnloadNow) and deletes itself with its last reference.
#include "library/module_lifetime.h"

#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <new>

namespace tarquel {

template <typename... Interfaces> class com_object : public Interfaces... {
  public:
    com_object(const com_object&) = delete;
    com_object& operator=(const com_object&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    com_object() noexcept { object_created(); }
    virtual ~com_object() { object_destroyed(); }

  private:
    std::atomic<ULONG> references_{1};
};

// A new T made from `arguments`, handed out as interface `iid`.
template <typename T, typename... Arguments>
HRESULT create_instance(REFIID iid, void** object, Arguments&&... arguments) noexcept {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    T* created = new (std::nothrow) T(std::forward<Arguments>(arguments)...);
    if (!created)
        return E_OUTOFMEMORY;
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

} // namespace tarquel
