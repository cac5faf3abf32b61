#include "library/collection_object.h"

#include "library/com_boundary.h"
#include "library/com_object.h"
#include "winservices/error_translation.h"
#include "winservices/runtime_error.h"
#include "winservices/unique_handle.h"

#include <oleauto.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace tarquel {

namespace {

// {B4A9E0B4-5D5C-4C7A-9A53-2E1F7C9D0A11}: lets the library find its own collections behind an
// IDispatch it is handed.
const IID IID_TarquelCollection = {
    0xb4a9e0b4, 0x5d5c, 0x4c7a, {0x9a, 0x53, 0x2e, 0x1f, 0x7c, 0x9d, 0x0a, 0x11}};

// Item and _NewEnum use the standard identifiers DISPID_VALUE (0) and DISPID_NEWENUM (-4), so
// these must stay clear of both.
enum : DISPID { dispid_add = 1, dispid_count = 2, dispid_remove = 3 };

// A copy of an item that failed, with what the system answered: Invoke passes it on as it is.
struct copy_failure {
    HRESULT hr;
};

// A stored item: a VARIANT owner that copies. A copy that fails leaves no item.
class item_value {
  public:
    // VariantCopyInd follows a by-reference VARIANT to its value, so a stored item does not depend
    // on a variable of the caller's that may be gone later.
    explicit item_value(const VARIANT& value) {
        check(::VariantCopyInd(value_.get(), const_cast<VARIANT*>(&value)));
    }
    item_value(const item_value& other) : item_value(*other.value_.get()) {}
    // Being noexcept lets the vector move its items when it grows instead of copying each one.
    item_value(item_value&&) noexcept = default;
    // The parameter is already a finished copy, so a copy that fails leaves the target as it was.
    // The old value leaves with the parameter.
    item_value& operator=(item_value other) noexcept {
        std::swap(*value_.get(), *other.value_.get());
        return *this;
    }
    const VARIANT& get() const noexcept { return *value_.get(); }

  private:
    static void check(HRESULT hr) {
        if (FAILED(hr))
            throw copy_failure{hr};
    }
    unique_variant value_;
};

using item_list = std::vector<item_value>;

// Enumerates a snapshot of the items taken when the enumeration began.
class item_enumerator final : public com_object<IEnumVARIANT> {
  public:
    item_enumerator(std::shared_ptr<const item_list> items, std::size_t next) noexcept
        : items_(std::move(items)), next_(next) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (!object)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IEnumVARIANT) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IEnumVARIANT*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* values,
                                   ULONG* fetched) noexcept override {
        // A caller may leave out the count only when asking for at most one value, since the
        // return code then says whether it came.
        if (!values || (wanted > 1 && !fetched))
            return E_POINTER;
        ULONG given = 0;
        for (; given < wanted && next_ < items_->size(); ++given, ++next_) {
            ::VariantInit(&values[given]);
            const HRESULT hr =
                ::VariantCopy(&values[given], const_cast<VARIANT*>(&(*items_)[next_].get()));
            // The copies already made are cleared, because on failure the caller does not take
            // over any of them.
            if (FAILED(hr)) {
                for (ULONG i = 0; i < given; ++i)
                    ::VariantClear(&values[i]);
                return hr;
            }
        }
        if (fetched)
            *fetched = given;
        // With two items left and three wanted, two are given and the result is S_FALSE, which
        // tells the caller that the end was reached.
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) noexcept override {
        // The position stops at the size of the list, so a later Next finds nothing instead of
        // reading past the end.
        next_ = std::min<std::size_t>(items_->size(), next_ + count);
        return next_ < items_->size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() noexcept override {
        next_ = 0;
        return S_OK;
    }
    // The copy shares the snapshot but has its own position, so the two advance independently from
    // here.
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) noexcept override {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) item_enumerator(items_, next_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

  private:
    std::shared_ptr<const item_list> items_;
    std::size_t next_;
};

} // namespace

class Collection final : public com_object<IDispatch> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (!object)
            return E_POINTER;
        // The private identifier yields the same IDispatch pointer as the public one;
        // as_collection relies on that when it casts back.
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_TarquelCollection) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    // Zero tells callers that there is no type information, so they must find members by name
    // through GetIDsOfNames.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) noexcept override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
    // Only names[0] is a member name; further entries would be argument names. These stay unknown
    // and make the call fail, even when the member itself was found. Case is ignored, so "count"
    // finds Count.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) noexcept override {
        if (!names || !ids || count == 0)
            return E_POINTER;
        static const struct {
            const wchar_t* name;
            DISPID id;
        } members[] = {{L"Item", DISPID_VALUE},
                       {L"Add", dispid_add},
                       {L"Count", dispid_count},
                       {L"Remove", dispid_remove},
                       {L"_NewEnum", DISPID_NEWENUM}};
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        for (const auto& member : members) {
            if (::CompareStringOrdinal(names[0], -1, member.name, -1, TRUE) == CSTR_EQUAL)
                ids[0] = member.id;
        }
        // The members take no named arguments.
        return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argument_error) noexcept override;

    // Every change must go through this overload. If an enumerator is running over three items and
    // Remove is called, the collection gets a copy and shrinks it to two, while the enumerator
    // still gives three. References obtained earlier may belong to the old list after the copy.
    item_list& items() {
        // Enumerators hold the list they began with; a change makes a list of its own.
        if (items_.use_count() > 1)
            items_ = std::make_shared<item_list>(*items_);
        return *items_;
    }
    const item_list& items() const noexcept { return *items_; }

  private:
    HRESULT item_index(const VARIANT& argument, std::size_t& index) const;

    std::shared_ptr<item_list> items_ = std::make_shared<item_list>();
};

// Converts a 1-based position of any type that can become a long, so both 2 and the text "2" give
// index 1. With three items, positions 0 and 4 are refused; the index is written only on success.
HRESULT Collection::item_index(const VARIANT& argument, std::size_t& index) const {
    unique_variant number;
    if (FAILED(::VariantChangeType(number.get(), const_cast<VARIANT*>(&argument), 0, VT_I4)))
        return DISP_E_TYPEMISMATCH;
    const long position = V_I4(number.get());
    if (position < 1 || static_cast<std::size_t>(position) > items_->size())
        return DISP_E_BADINDEX;
    index = static_cast<std::size_t>(position - 1);
    return S_OK;
}

HRESULT Collection::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                           VARIANT* result, EXCEPINFO* exception, UINT* argument_error) noexcept {
    if (!parameters)
        return E_POINTER;
    if (parameters->cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    const UINT count = parameters->cArgs;
    // Arguments arrive last first.
    const auto argument = [&](UINT i) -> const VARIANT& {
        return parameters->rgvarg[count - 1 - i];
    };
    if (result)
        ::VariantInit(result);
    (void)argument_error;
    try {
        switch (member) {
        case DISPID_VALUE: {
            if (count != 1)
                return DISP_E_BADPARAMCOUNT;
            std::size_t index = 0;
            if (const HRESULT hr = item_index(argument(0), index); FAILED(hr))
                return hr;
            return result ? ::VariantCopy(result, const_cast<VARIANT*>(&(*items_)[index].get()))
                          : S_OK;
        }
        case dispid_add:
            if (count < 1)
                return DISP_E_BADPARAMCOUNT;
            if (!(flags & DISPATCH_METHOD))
                return DISP_E_MEMBERNOTFOUND;
            items().emplace_back(argument(0));
            return S_OK;
        case dispid_count:
            if (count != 0)
                return DISP_E_BADPARAMCOUNT;
            if (result) {
                V_VT(result) = VT_I4;
                V_I4(result) = static_cast<LONG>(items_->size());
            }
            return S_OK;
        case dispid_remove: {
            if (count != 1)
                return DISP_E_BADPARAMCOUNT;
            std::size_t index = 0;
            if (const HRESULT hr = item_index(argument(0), index); FAILED(hr))
                return hr;
            item_list& list = items();
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
            return S_OK;
        }
        case DISPID_EVALUATE:
            // "_NewEnum" evaluated gives the enumerator, which makes the collection one that
            // the variable dump lists item by item.
            if (count != 1 || V_VT(&argument(0)) != VT_BSTR || !V_BSTR(&argument(0)) ||
                ::CompareStringOrdinal(V_BSTR(&argument(0)), -1, L"_NewEnum", -1, TRUE) !=
                    CSTR_EQUAL)
                return DISP_E_MEMBERNOTFOUND;
            [[fallthrough]];
        case DISPID_NEWENUM: {
            if (!result)
                return S_OK;
            auto* enumerator = new item_enumerator(items_, 0);
            V_VT(result) = VT_UNKNOWN;
            V_UNKNOWN(result) = enumerator;
            return S_OK;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    } catch (const copy_failure& failure) {
        return failure.hr;
    } catch (...) {
        return invoke_result_from_current_exception(exception);
    }
}

Collection* create_collection() noexcept { return new (std::nothrow) Collection; }

// Objects that do not know the private identifier fail the query and give null. The casts retrace
// the IDispatch pointer that QueryInterface stored; casting the void pointer straight to
// Collection would skip that step.
Collection* as_collection(IDispatch* object) noexcept {
    if (!object)
        return nullptr;
    void* found = nullptr;
    if (FAILED(object->QueryInterface(IID_TarquelCollection, &found)))
        return nullptr;
    auto* collection = static_cast<Collection*>(static_cast<IDispatch*>(found));
    collection->Release(); // the caller's reference keeps it alive
    return collection;
}

IDispatch* as_dispatch(Collection* collection) noexcept { return collection; }

void add_item(Collection& collection, const std::wstring& text) {
    try {
        collection.items().emplace_back(*variant_of(text).get());
    } catch (const copy_failure&) {
        // A text's copy fails for want of memory alone.
        throw std::bad_alloc();
    }
}

// The const reference selects the overload that does not copy the list, even while an enumerator
// is running.
std::size_t item_count(const Collection& collection) noexcept { return collection.items().size(); }

// The conversion goes into a separate VARIANT, so a stored number stays a number. An index past
// the end throws std::out_of_range from at().
std::wstring item_text(const Collection& collection, std::size_t index) {
    unique_variant text;
    if (FAILED(::VariantChangeType(
            text.get(), const_cast<VARIANT*>(&collection.items().at(index).get()), 0, VT_BSTR)))
        raise(error_number::type_mismatch, L"Type mismatch");
    return from_bstr(V_BSTR(text.get()));
}

} // namespace tarquel
