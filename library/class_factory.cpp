/*
 * Implements a COM class factory around a plain function pointer. Creating the factory stores the
 * pointer, and each CreateInstance call hands the requested interface to that function, so one
 * class serves for every entry that supplies a create_function.
 */
#include "library/class_factory.h"

#include "library/com_object.h"
#include "library/module_lifetime.h"

#include <unknwn.h>

namespace tarquel {

namespace {

class class_factory final : public com_object<IClassFactory> {
  public:
    explicit class_factory(create_function create) noexcept : create_(create) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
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
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                             void** object) noexcept override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The output is already null here, so a refused aggregation leaves no stale pointer.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return create_(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override {
        lock_server(lock != FALSE);
        return S_OK;
    }

  private:
    create_function create_;
};

} // namespace

// create_instance drops the factory's first reference after QueryInterface, which leaves the
// caller as sole owner.
HRESULT create_class_factory(create_function create, REFIID iid, void** object) noexcept {
    return create_instance<class_factory>(iid, object, create);
}

} // namespace tarquel
