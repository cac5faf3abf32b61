#pragma once
// A late-bound object for the variable-dump tests: optionally a default member (which may raise or
// fail), optionally an answer to the collection test, and an enumeration of its items that may
// fail.
#include "winservices/unique_handle.h"

#include <oaidl.h>
#include <windows.h>

#include <vector>

namespace tarquel::test {

class item_enumerator final : public IEnumVARIANT {
  public:
    item_enumerator(std::vector<VARIANT> items, HRESULT failure)
        : items_(std::move(items)), failure_(failure) {}
    ~item_enumerator() {
        for (VARIANT& item : items_)
            ::VariantClear(&item);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IEnumVARIANT) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IEnumVARIANT*>(this);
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
    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override {
        if (FAILED(failure_))
            return failure_;
        ULONG done = 0;
        for (; done < count && next_ < items_.size(); ++done, ++next_) {
            ::VariantInit(&items[done]);
            ::VariantCopy(&items[done], &items_[next_]);
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

  private:
    ULONG references_ = 1;
    std::vector<VARIANT> items_;
    HRESULT failure_;
    std::size_t next_ = 0;
};

class scripted_collection final : public IDispatch {
  public:
    // Answers the collection test ("_NewEnum" through DISPID_EVALUATE) when `answers_test`.
    explicit scripted_collection(bool answers_test = true) : answers_test_(answers_test) {}
    ~scripted_collection() { clear(); }

    void add(const VARIANT& item) {
        VARIANT copy;
        ::VariantInit(&copy);
        ::VariantCopy(&copy, const_cast<VARIANT*>(&item));
        items_.push_back(copy);
    }
    // Drops the items, and with them any reference the object holds to itself.
    void clear() {
        for (VARIANT& item : items_)
            ::VariantClear(&item);
        items_.clear();
    }
    void default_value(const VARIANT& value) {
        ::VariantCopy(&default_, const_cast<VARIANT*>(&value));
        has_default_ = true;
    }
    // The default member raises `error` as an exception (DISP_E_EXCEPTION with the error's code),
    // as a compiled object's member does.
    void raise_from_default(HRESULT error) {
        default_raises_ = error;
        has_default_ = true;
    }
    // Reading the default member returns `failure` itself: a script engine's run-time error
    // (0x800A0000 and its number), or DISP_E_BADPARAMCOUNT for one that takes an argument, as a
    // collection's Item does.
    void fail_default(HRESULT failure) {
        default_fails_ = failure;
        has_default_ = true;
    }
    // The enumeration fails with `failure` at its first item.
    void fail_enumeration(HRESULT failure) { failure_ = failure; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IDispatch) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Lives on the test's stack: the count only shows that nothing is kept.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    ULONG references() const noexcept { return references_; }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT*) override {
        switch (member) {
        case DISPID_VALUE:
            if (FAILED(default_fails_))
                return default_fails_;
            if (!has_default_ || parameters->cArgs != 0)
                return DISP_E_MEMBERNOTFOUND;
            if (FAILED(default_raises_)) {
                if (exception) {
                    *exception = EXCEPINFO{};
                    exception->scode = default_raises_;
                    exception->bstrDescription = ::SysAllocString(L"Raised by the default member");
                }
                return DISP_E_EXCEPTION;
            }
            return ::VariantCopy(result, &default_);
        case DISPID_EVALUATE:
            if (!answers_test_ || parameters->cArgs != 1 ||
                V_VT(&parameters->rgvarg[0]) != VT_BSTR ||
                std::wstring(V_BSTR(&parameters->rgvarg[0])) != L"_NewEnum")
                return DISP_E_MEMBERNOTFOUND;
            [[fallthrough]];
        case DISPID_NEWENUM: {
            std::vector<VARIANT> copies(items_.size());
            for (std::size_t i = 0; i < items_.size(); ++i) {
                ::VariantInit(&copies[i]);
                ::VariantCopy(&copies[i], &items_[i]);
            }
            V_VT(result) = VT_UNKNOWN;
            V_UNKNOWN(result) = new item_enumerator(std::move(copies), failure_);
            return S_OK;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

  private:
    ULONG references_ = 1;
    bool answers_test_;
    bool has_default_ = false;
    HRESULT default_raises_ = S_OK;
    HRESULT default_fails_ = S_OK;
    VARIANT default_{};
    HRESULT failure_ = S_OK;
    std::vector<VARIANT> items_;
};

} // namespace tarquel::test
