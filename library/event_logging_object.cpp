#include "library/event_logging_object.h"

#include "TarquelErrorLibrary_h.h"
#include "library/collection_object.h"
#include "library/com_boundary.h"
#include "library/dispatch_impl.h"
#include "library/property_access.h"
#include "winservices/automation.h"
#include "winservices/error_trap.h"
#include "winservices/event_log.h"
#include "winservices/runtime_error.h"

namespace tarquel {

namespace {

// The first item of a collection as text, from the library's own collections directly and from
// any other (a caller's own Collection) late-bound; empty when it holds none.
std::wstring first_item_text(IDispatch* collection) {
    // The two routes count differently: the library's own collection starts at item 0, a
    // late-bound one at item 1.
    if (Collection* own = as_collection(collection))
        return item_count(*own) > 0 ? item_text(*own, 0) : std::wstring();
    unique_variant count = invoke_member(collection, L"Count", DISPATCH_PROPERTYGET);
    // Another collection may return Count in a different numeric type, so it is converted in place
    // before V_I4 reads it: a VT_I2 of 3 becomes a VT_I4 of 3.
    if (FAILED(::VariantChangeType(count.get(), count.get(), 0, VT_I4)))
        raise(error_number::type_mismatch, L"Type mismatch");
    if (V_I4(count.get()) < 1)
        return {};
    VARIANT index;
    V_VT(&index) = VT_I4;
    V_I4(&index) = 1;
    // Both flags are passed because a collection may expose Item as a method or as a property.
    unique_variant item =
        invoke_member(collection, L"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {index});
    if (FAILED(::VariantChangeType(item.get(), item.get(), 0, VT_BSTR)))
        raise(error_number::type_mismatch, L"Type mismatch");
    return from_bstr(V_BSTR(item.get()));
}

class EventLogging final : public dispatch_impl<_EventLogging, IID__EventLogging>,
                           private property_access<IID__EventLogging> {
  public:
    // The collection is made on the first read and kept, so items the caller adds to it are there
    // at the next LogEvent. Detaching a copy of the com_ptr gives the caller a reference of its
    // own.
    HRESULT STDMETHODCALLTYPE get_InsertionStrings(IDispatch** value) noexcept override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        return com_boundary(IID__EventLogging, [&] {
            ensure_insertion_strings(InsertionStrings_);
            *value = com_ptr<IDispatch>(InsertionStrings_).detach();
        });
    }
    // Takes a dispatch object, or null, without checking it; whether it behaves as a collection
    // shows only when first_item_text reads it. After null, the next read or LogEvent makes an
    // empty collection.
    HRESULT STDMETHODCALLTYPE putref_InsertionStrings(IDispatch* value) noexcept override {
        InsertionStrings_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_EventType(EventTypeEnum* value) noexcept override {
        if (!value)
            return E_POINTER;
        *value = static_cast<EventTypeEnum>(entry_.EventType);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_EventType(EventTypeEnum value) noexcept override {
        entry_.EventType = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_EventSource(BSTR* value) noexcept override {
        return get(value, entry_.EventSource);
    }
    HRESULT STDMETHODCALLTYPE put_EventSource(BSTR value) noexcept override {
        return put(entry_.EventSource, value);
    }
    HRESULT STDMETHODCALLTYPE get_EventCategory(long* value) noexcept override {
        return get(value, entry_.EventCategory);
    }
    HRESULT STDMETHODCALLTYPE put_EventCategory(long value) noexcept override {
        return put(entry_.EventCategory, value);
    }
    HRESULT STDMETHODCALLTYPE get_EventID(long* value) noexcept override {
        return get(value, entry_.EventID);
    }
    HRESULT STDMETHODCALLTYPE put_EventID(long value) noexcept override {
        return put(entry_.EventID, value);
    }
    HRESULT STDMETHODCALLTYPE get_Data(BSTR* value) noexcept override {
        return get(value, entry_.Data);
    }
    HRESULT STDMETHODCALLTYPE put_Data(BSTR value) noexcept override {
        return put(entry_.Data, value);
    }

    // Works on the members themselves, so a collection made here is kept and
    // entry_.InsertionString is overwritten.
    HRESULT STDMETHODCALLTYPE LogEvent(EventResultEnum* result) noexcept override {
        if (!result)
            return E_POINTER;
        return com_boundary(IID__EventLogging, [&] {
            *result = static_cast<EventResultEnum>(log_event(entry_, InsertionStrings_));
        });
    }

    // EventSource and Data come from the properties, the category, ID and type from the arguments.
    // On success the arguments become the object's properties; with InsertionStrings left out, a
    // new empty collection replaces the one held before.
    HRESULT STDMETHODCALLTYPE LogEventQuick(long* EventCategory, long* EventID, long* EventType,
                                            VARIANT* InsertionStrings,
                                            EventResultEnum* result) noexcept override {
        if (!EventCategory || !EventID || !EventType || !result)
            return E_POINTER;
        return com_boundary(IID__EventLogging, [&] {
            // The arguments are tried on a copy of the properties: a call that fails on any of
            // them (a collection of the wrong type, a type that does not fit 16 bits, an item
            // that is no text) changes nothing the next LogEvent would use.
            com_ptr<IDispatch> strings = given_collection(InsertionStrings);
            event_entry entry = entry_;
            entry.EventCategory = *EventCategory;
            entry.EventID = *EventID;
            entry.EventType = *EventType;
            const std::int32_t logged = log_event(entry, strings);
            // Reached only when log_event did not throw, so the entry and its collection change
            // together.
            entry_ = std::move(entry);
            InsertionStrings_ = std::move(strings);
            *result = static_cast<EventResultEnum>(logged);
        });
    }

    // The object's variables in declaration order, for the variable dump.
    template <typename Writer> void list_variables(Writer& v) const {
        v.object(L"InsertionStrings", InsertionStrings_.get());
        v.external(L"EventType");
        v(L"EventSource", entry_.EventSource);
        v(L"EventCategory", entry_.EventCategory);
        v(L"EventID", entry_.EventID);
        v(L"Data", entry_.Data);
    }

  private:
    // The collection passed to LogEventQuick; none when the argument was left out.
    static com_ptr<IDispatch> given_collection(const VARIANT* argument) {
        if (!argument)
            return {};
        const VARIANT* value = argument;
        // A Variant passed by reference can arrive wrapped in another VARIANT; one level is
        // removed so that the switch sees the caller's value.
        if (V_VT(value) == (VT_BYREF | VT_VARIANT))
            value = V_VARIANTREF(value);
        switch (V_VT(value)) {
        // Automation passes an omitted optional argument as VT_ERROR; an uninitialised Variant is
        // VT_EMPTY.
        case VT_ERROR:
        case VT_EMPTY:
            return {};
        // The pointer may be null here and in the by-reference case; log_event then makes an empty
        // collection, as for an omitted argument.
        case VT_DISPATCH:
            return V_DISPATCH(value);
        case VT_DISPATCH | VT_BYREF:
            return *V_DISPATCHREF(value);
        default:
            raise(error_number::type_mismatch, L"Type mismatch");
        }
    }

    // An empty collection in `strings` when it holds none.
    static void ensure_insertion_strings(com_ptr<IDispatch>& strings) {
        if (!strings) {
            Collection* created = create_collection();
            if (!created)
                throw std::bad_alloc();
            strings = com_ptr<IDispatch>::attach(as_dispatch(created));
        }
    }

    // Logs `entry` with the first of `strings` (an empty collection made when there is none).
    static std::int32_t log_event(event_entry& entry, com_ptr<IDispatch>& strings) {
        return with_error_trap(L"EventLogging", L"LogEvent", [&](trap_line& line) {
            line.mark();
            ensure_insertion_strings(strings);
            line.mark();
            entry.InsertionString = first_item_text(strings.get());
            line.mark();
            return report_event(entry);
        });
    }

    com_ptr<IDispatch> InsertionStrings_;
    event_entry entry_;
};

} // namespace

HRESULT create_event_logging_object(REFIID iid, void** object) noexcept {
    return create_instance<EventLogging>(iid, object);
}

} // namespace tarquel
