#include "library/class_factory.h"

#include "library/module_lifetime.h"

#include <unknwn.h>

#include <atomic>
#include <new>

namespace tarquel {

namespace {

class class_factory final : public IClassFactory {
  public:
    explicit class_factory(create_function create) noexcept : create_(create) {
        object_created();
    }
    class_factory(const class_factory&) = delete;
    class_factory& operator=(const class_factory&) = delete;
    ~class_factory() { object_destroyed(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                             void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return create_(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock_server(lock != FALSE);
        return S_OK;
    }

  private:
    std::atomic<ULONG> references_{1};
    create_function create_;
};

} // namespace

HRESULT create_class_factory(create_function create, REFIID iid, void** object) noexcept {
    class_factory* factory = new (std::nothrow) class_factory(create);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

} // namespace tarquel
