/*
 * Turns a VARIANT into indented, tagged text. wdltFormatVariable builds one formatter per call,
 * whose format method calls itself for array elements and collection items, with less depth and
 * two more columns of indent at each level. Two limits end the walk: the depth, passed down by
 * value, and a character budget shared by the whole call. Errors travel as exceptions and become
 * text at the nearest format call, so one bad element does not lose its neighbours.
 * variable_dump_writer wraps native values as VARIANTs, sends them along the same path and appends
 * the results to its text.
 */
#include "core/variable_dump.h"

#include "core/dump_names.h"
#include "winservices/com_values.h"
#include "winservices/error_translation.h"
#include "winservices/runtime_error.h"
#include "winservices/unique_handle.h"

#include <ocidl.h>
#include <oleauto.h>

#include <algorithm>

namespace tarquel {

namespace {

constexpr wchar_t line_end[] = L"\r\n";
constexpr wchar_t depth_note[] = L"{Dump truncated at the nesting limit}";

// A failure of the automation calls, as the run-time error a script client would meet.
[[noreturn]] void fail(HRESULT hr) { throw runtime_error(script_error_number(hr), L"", L""); }

// Success codes other than S_OK pass. The collection loop relies on this: it calls check first and
// then reads S_FALSE as the end of the items.
void check(HRESULT hr) {
    if (FAILED(hr))
        fail(hr);
}

// Calls `member` with at most one argument. An exception the member reports comes back as the
// HRESULT of its error number. `raised` tells whether the member ran and raised an error (an
// exception, or a run-time error code as script engines return it), where other failures mean
// that there is no such member to call as asked.
HRESULT invoke(IDispatch* object, DISPID member, WORD flags, VARIANT* argument,
               unique_variant& result, bool* raised = nullptr) noexcept {
    DISPPARAMS parameters{argument, nullptr, argument ? 1u : 0u, 0};
    unique_excepinfo exception;
    UINT argument_error = 0;
    const HRESULT hr = object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                      result.get(), exception.get(), &argument_error);
    if (raised)
        *raised = hr == DISP_E_EXCEPTION || carries_error_number(hr);
    // An exception is folded into a plain failure code, so callers can hand either kind to check
    // or fail.
    return hr == DISP_E_EXCEPTION ? hresult_from_exception_info(*exception.get()) : hr;
}

// The value a by-reference variant refers to, through any number of variant references.
const VARIANT& referenced(const VARIANT& value) noexcept {
    const VARIANT* current = &value;
    // A null inner reference ends the loop instead of being followed. The result points into the
    // caller's data and lives no longer than that does.
    while (V_VT(current) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(current))
        current = V_VARIANTREF(current);
    return *current;
}

// Null both for a value that is no array and for an array that was never dimensioned, so
// lower_bound tests VT_ARRAY itself before calling this.
SAFEARRAY* array_of(const VARIANT& value) noexcept {
    if (!(V_VT(&value) & VT_ARRAY))
        return nullptr;
    return (V_VT(&value) & VT_BYREF) ? *V_ARRAYREF(&value) : V_ARRAY(&value);
}

// The value must hold VT_DISPATCH or VT_UNKNOWN, directly or by reference, because every type but
// VT_DISPATCH is read as VT_UNKNOWN. The pointer is borrowed: no reference is added.
IUnknown* object_of(const VARIANT& value) noexcept {
    const bool by_reference = V_VT(&value) & VT_BYREF;
    if ((V_VT(&value) & VT_TYPEMASK) == VT_DISPATCH)
        return by_reference ? *V_DISPATCHREF(&value) : V_DISPATCH(&value);
    return by_reference ? *V_UNKNOWNREF(&value) : V_UNKNOWN(&value);
}

// HRESULT of reading the lower bound of `dimension`; an array never dimensioned has none.
HRESULT lower_bound(const VARIANT& value, std::int32_t dimension, LONG& bound) noexcept {
    // A value that is no array fails with a type mismatch, not a bad index, so that
    // wdltIsDimensionMissing can tell it from an array lacking the dimension.
    if (!(V_VT(&value) & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    SAFEARRAY* array = array_of(value);
    if (!array || dimension < 1)
        return DISP_E_BADINDEX;
    return ::SafeArrayGetLBound(array, static_cast<UINT>(dimension), &bound);
}

// The type information of an object's class, else of its dispatch interface; none when it
// offers neither.
com_ptr<ITypeInfo> type_info_of(IUnknown* object) noexcept {
    com_ptr<ITypeInfo> info;
    com_ptr<IProvideClassInfo> provider;
    if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo, provider.put_void())) &&
        SUCCEEDED(provider->GetClassInfo(info.put())) && info)
        return info;
    com_ptr<IDispatch> dispatch;
    UINT count = 0;
    if (SUCCEEDED(object->QueryInterface(IID_IDispatch, dispatch.put_void())) &&
        SUCCEEDED(dispatch->GetTypeInfoCount(&count)) && count > 0 &&
        SUCCEEDED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())) && info)
        return info;
    return {};
}

// The class name of an object as its type information gives it; "Object" when it has none.
std::wstring type_name(IUnknown* object) {
    const com_ptr<ITypeInfo> info = type_info_of(object);
    BSTR raw = nullptr;
    if (!info || FAILED(info->GetDocumentation(MEMBERID_NIL, &raw, nullptr, nullptr, nullptr)))
        return L"Object";
    const unique_bstr name(raw);
    std::wstring text = from_bstr(name.get());
    // A class's default interface carries the class name behind an underscore.
    if (text.size() > 1 && text.front() == L'_')
        text.erase(0, 1);
    return text;
}

std::wstring scalar_text(const VARIANT& value) {
    unique_variant own;
    // VariantCopyInd resolves a by-reference value, such as the view of an array element, into an
    // owned copy, so the conversion below works on a plain value. VARIANT_ALPHABOOL gives Booleans
    // as words instead of numbers, and the user's locale shapes numbers and dates.
    check(::VariantCopyInd(own.get(), const_cast<VARIANT*>(&value)));
    unique_variant text;
    check(::VariantChangeTypeEx(text.get(), own.get(), LOCALE_USER_DEFAULT, VARIANT_ALPHABOOL,
                                VT_BSTR));
    return with_nulls_shown(from_bstr(V_BSTR(text.get())));
}

// Holds the array locked while pointers from SafeArrayPtrOfIndex are in use, so its data cannot be
// freed or resized meanwhile. If locking fails the constructor throws and the destructor does not
// run, so lock and unlock stay paired; a copy would unlock twice, hence none is allowed.
class array_lock {
  public:
    explicit array_lock(SAFEARRAY* array) : array_(array) { check(::SafeArrayLock(array)); }
    array_lock(const array_lock&) = delete;
    array_lock& operator=(const array_lock&) = delete;
    ~array_lock() { ::SafeArrayUnlock(array_); }

  private:
    SAFEARRAY* array_;
};

class formatter {
  public:
    // Nested elements come back through here, not through format_value, so a failure replaces just
    // the element it occurred in. Text already built for that element is lost, but the budget its
    // leaves used stays spent.
    std::wstring format(const std::wstring& name, const VARIANT& given, std::int32_t depth,
                        std::int32_t indent) {
        try {
            return format_value(name, referenced(given), depth, indent);
        } catch (...) {
            return L"{Error " + std::to_wstring(current_runtime_error().number()) +
                   L" formatting for output}";
        }
    }

  private:
    std::wstring format_value(const std::wstring& given_name, const VARIANT& value,
                              std::int32_t depth, std::int32_t indent) {
        const std::wstring name = with_nulls_shown(given_name);
        const std::wstring blanks(static_cast<std::size_t>(std::max(indent, 0)), L' ');
        const std::wstring tag = dump_tag_name(name);
        const std::wstring opening = blanks + L"<" + name + L">";
        const std::wstring closing = L"</" + tag + L">" + line_end;
        const VARTYPE type = V_VT(&value) & VT_TYPEMASK;
        // This test must come before the switch: the mask above strips VT_ARRAY as well as
        // VT_BYREF, so an array of strings would otherwise look like a single string.
        if (V_VT(&value) & VT_ARRAY)
            return format_array(name, value, depth, indent, opening, blanks + closing);
        switch (type) {
        case VT_EMPTY:
            return leaf(opening + L"{Empty}" + closing);
        case VT_NULL:
            return leaf(opening + L"{Null}" + closing);
        case VT_ERROR:
            return leaf(opening + closing);
        case VT_UNKNOWN:
            return leaf(opening + (object_of(value) ? L"{DataObject}" : L"{Nothing}") + closing);
        case VT_RECORD: {
            if (!V_RECORDINFO(&value))
                fail(DISP_E_TYPEMISMATCH);
            BSTR raw = nullptr;
            check(V_RECORDINFO(&value)->GetName(&raw));
            const unique_bstr record_name(raw);
            return leaf(opening + L"{UDT - " + from_bstr(record_name.get()) + L"}" + closing);
        }
        case VT_DISPATCH:
            return format_object(name, value, depth, indent, opening, blanks, closing);
        default:
            return leaf(opening + scalar_text(value) + closing);
        }
    }

    // Tries three readings in order: the value of the default member, then a type name if the
    // object is no collection, then the enumerated items.
    std::wstring format_object(const std::wstring& name, const VARIANT& value, std::int32_t depth,
                               std::int32_t indent, const std::wstring& opening,
                               const std::wstring& blanks, const std::wstring& closing) {
        auto* object = static_cast<IDispatch*>(object_of(value));
        if (!object)
            return leaf(opening + L"{Nothing}" + closing);
        // An object with a default member stands for the value of that member, and one whose
        // default member raises fails as reading that value would. A default member that is
        // missing or wants arguments leaves the object to stand for itself.
        if (depth > 0) {
            // Each default member followed costs one level, which ends the chain for an object
            // whose default value is itself. With depth 2, two default members are followed; at
            // depth 0 the object reached is shown as a type name or the depth note. The indent
            // stays the same because the value takes the object's place.
            unique_variant default_value;
            bool raised = false;
            const HRESULT hr =
                invoke(object, DISPID_VALUE, DISPATCH_PROPERTYGET, nullptr, default_value, &raised);
            if (SUCCEEDED(hr))
                return format_value(name, referenced(*default_value.get()), depth - 1, indent);
            if (raised)
                fail(hr);
        }
        if (!is_collection(object))
            return leaf(opening + L"{" + type_name(object) + L"}" + closing);
        // Checked after the collection test, so at depth 0 a plain object still shows its type
        // name and only a collection gets the note.
        if (depth < 1)
            return leaf(opening + depth_note + closing);

        unique_variant enumerator_value;
        check(invoke(object, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr,
                     enumerator_value));
        const VARTYPE returned = V_VT(enumerator_value.get());
        IUnknown* returned_object = returned == VT_UNKNOWN || returned == VT_DISPATCH
                                        ? object_of(*enumerator_value.get())
                                        : nullptr;
        if (!returned_object)
            fail(DISP_E_TYPEMISMATCH);
        com_ptr<IEnumVARIANT> items;
        check(returned_object->QueryInterface(IID_IEnumVARIANT, items.put_void()));

        std::wstring result = opening + line_end;
        // Items get at least one level less than the collection, and no more than
        // collection_item_depth however much is left.
        const std::int32_t item_depth = std::min(collection_item_depth, depth - 1);
        for (std::int32_t number = 1;; ++number) {
            unique_variant item;
            ULONG fetched = 0;
            const HRESULT hr = items->Next(1, item.get(), &fetched);
            check(hr);
            if (hr != S_OK || fetched == 0)
                break;
            // Tested after an item was fetched, so the note appears only when something is really
            // left out. If the budget is gone when item 4 arrives, the note says 3 elements.
            if (budget_ == 0) {
                result += truncated_note(indent, number - 1);
                break;
            }
            result +=
                format(collection_item_name(name, number), *item.get(), item_depth, indent + 2);
        }
        return result + blanks + closing;
    }

    // The collection test: an object that gives its enumerator when asked to evaluate
    // "_NewEnum". Its failure only means that the object is no collection.
    static bool is_collection(IDispatch* object) noexcept {
        unique_variant argument;
        V_VT(argument.get()) = VT_BSTR;
        V_BSTR(argument.get()) = ::SysAllocString(L"_NewEnum");
        // Out of memory counts as no collection: a null BSTR would reach the object as an empty
        // string and ask a different question.
        if (!V_BSTR(argument.get()))
            return false;
        unique_variant result;
        if (FAILED(invoke(object, DISPID_EVALUATE, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                          argument.get(), result)))
            return false;
        const VARTYPE type = V_VT(result.get());
        return (type == VT_DISPATCH || type == VT_UNKNOWN) && object_of(*result.get());
    }

    std::wstring format_array(const std::wstring& name, const VARIANT& value, std::int32_t depth,
                              std::int32_t indent, const std::wstring& opening,
                              const std::wstring& closing) {
        // The note stands on the same line as the opening tag, so the blanks in front of the
        // closing tag are cut off.
        if (depth < 1)
            return leaf(opening + depth_note + closing.substr(closing.find(L'<')));
        std::wstring result = opening + line_end;
        const std::int32_t dimensions = dimension_count(value);
        // Must return before the calls below, because an array never dimensioned may have no
        // descriptor to query or lock.
        if (wdltIsDimensionMissing(value, 1))
            return result + L"{UnInitialised Array}" + closing;
        SAFEARRAY* array = array_of(value);
        // dimension_count stops at 4, so the message asks the array for the true number: five
        // dimensions give 4 here and 5 in the text. The index and walk tables below hold three.
        if (dimensions > 3) {
            return result + L"{Dump truncated at " + std::to_wstring(::SafeArrayGetDim(array)) +
                   L" dimensions}" + closing;
        }
        VARTYPE element_type = VT_EMPTY;
        check(::SafeArrayGetVartype(array, &element_type));
        com_ptr<IRecordInfo> record_info;
        // The element data of a record does not describe its own type, so the description is
        // fetched from the array once and lent to each view.
        if (element_type == VT_RECORD)
            check(::SafeArrayGetRecordInfo(array, record_info.put()));
        const array_lock lock(array);

        struct dimension_walk {
            LONG lower = 0, upper = -1;
        } walks[3];
        // Here d counts from 0 while the SafeArray calls count dimensions from 1. An empty
        // dimension has an upper bound one below its lower, so its loop does not run.
        const auto bounds = [&](int d) {
            check(::SafeArrayGetLBound(array, static_cast<UINT>(d + 1), &walks[d].lower));
            check(::SafeArrayGetUBound(array, static_cast<UINT>(d + 1), &walks[d].upper));
        };
        // The element's indices, the first dimension's first.
        LONG index[3] = {};
        std::int32_t written = 0;
        // Returning from the lambda does not leave the loops around it, so each loop condition
        // tests this flag.
        bool stopped = false;
        const auto element = [&] {
            if (budget_ == 0) {
                result += truncated_note(indent, written);
                stopped = true;
                return;
            }
            std::wstring attribute;
            // Indices 2 and 0 give "2,0".
            for (int d = 0; d < dimensions; ++d)
                attribute += (d ? L"," : L"") + std::to_wstring(index[d]);
            void* data = nullptr;
            check(::SafeArrayPtrOfIndex(array, index, &data));
            // A borrowed view of the element, deliberately not a unique_variant: clearing it would
            // release data and record information that belong to the array and to record_info.
            VARIANT view;
            ::VariantInit(&view);
            if (element_type == VT_VARIANT) {
                V_VT(&view) = VT_BYREF | VT_VARIANT;
                V_VARIANTREF(&view) = static_cast<VARIANT*>(data);
            } else if (element_type == VT_RECORD) {
                V_VT(&view) = VT_RECORD;
                V_RECORD(&view) = data;
                V_RECORDINFO(&view) = record_info.get();
            } else {
                // Remaining types are viewed by reference, which is why object_of, array_of and
                // scalar_text accept both forms.
                V_VT(&view) = element_type | VT_BYREF;
                V_BYREF(&view) = data;
            }
            result += format(array_element_name(name, attribute), view, depth - 1, indent + 2);
            ++written;
        };
        bounds(0);
        // The last dimension runs fastest: a 2 by 2 array from 0 is written as 0,0 then 0,1 then
        // 1,0 then 1,1.
        for (index[0] = walks[0].lower; !stopped && index[0] <= walks[0].upper; ++index[0]) {
            if (dimensions == 1) {
                element();
                continue;
            }
            bounds(1);
            for (index[1] = walks[1].lower; !stopped && index[1] <= walks[1].upper; ++index[1]) {
                if (dimensions == 2) {
                    element();
                    continue;
                }
                bounds(2);
                for (index[2] = walks[2].lower; !stopped && index[2] <= walks[2].upper; ++index[2])
                    element();
            }
        }
        return result + closing;
    }

    std::wstring truncated_note(std::int32_t indent, std::int32_t written) const {
        // Two columns deeper than the container, in line with its elements.
        return std::wstring(static_cast<std::size_t>(std::max(indent, 0)) + 2, L' ') +
               L"{Dump truncated after " + std::to_wstring(written) + L" elements}" + line_end;
    }

    // Elements without elements of their own count against the size limit of the whole call.
    std::wstring leaf(std::wstring element) noexcept {
        // Taking the smaller value keeps the unsigned budget from wrapping: 10 left and 30
        // characters written leave 0. The element that uses up the budget is still returned whole,
        // so the text can exceed the limit.
        budget_ -= std::min(budget_, element.size());
        return element;
    }

    std::size_t budget_ = dump_size_limit;
};

} // namespace

std::wstring wdltFormatVariable(const std::wstring& VariableName, const VARIANT& Value,
                                std::int32_t MaxDepth, std::int32_t Indent) {
    try {
        return formatter().format(VariableName, Value, MaxDepth, Indent);
    } catch (...) {
        // Only building the error text itself can fail here: memory is short.
        return {};
    }
}

bool wdltIsDimensionMissing(const VARIANT& Value, std::int32_t Dimension) {
    LONG bound = 0;
    const HRESULT hr = lower_bound(referenced(Value), Dimension, bound);
    return FAILED(hr) && script_error_number(hr) == error_number::subscript_out_of_range;
}

// Gives 0 for a value that is no array or was never dimensioned, and 4 for four or more. For two
// dimensions, the query for the third fails and 2 is returned.
std::int32_t dimension_count(const VARIANT& Value) {
    for (std::int32_t dimension = 1; dimension <= 4; ++dimension) {
        LONG bound = 0;
        if (FAILED(lower_bound(referenced(Value), dimension, bound)))
            return dimension - 1;
    }
    return 4;
}

// The temporary VARIANT lives until the end of the full expression, so it outlasts the formatting
// call that reads it.
void variable_dump_writer::operator()(const wchar_t* name, const std::wstring& value) {
    (*this)(name, *variant_of(value).get());
}

void variable_dump_writer::operator()(const wchar_t* name, std::int32_t value) {
    (*this)(name, *variant_of(value).get());
}

void variable_dump_writer::operator()(const wchar_t* name, bool value) {
    (*this)(name, *variant_of(value).get());
}

void variable_dump_writer::operator()(const wchar_t* name, const VARIANT& value) {
    // Each variable is a call of its own and so starts with a full size budget.
    text_ += wdltFormatVariable(name, value, dump_depth, 0);
}

void variable_dump_writer::handle(const wchar_t* name, INT_PTR value) {
    (*this)(name, *variant_of_handle(reinterpret_cast<const void*>(value)).get());
}

// The VARIANT borrows the caller's reference and is not cleared, so the object's count stays
// balanced. A null pointer is accepted and shows as {Nothing}.
void variable_dump_writer::object(const wchar_t* name, IDispatch* value) {
    VARIANT reference;
    V_VT(&reference) = VT_DISPATCH;
    V_DISPATCH(&reference) = value;
    (*this)(name, reference);
}

// Builds by hand the layout of a collection, with items numbered from 1 and indented by 2. Each
// value is formatted by a separate call, so the size budget applies per value and not to the whole
// list.
void variable_dump_writer::items(const wchar_t* name, const std::vector<std::wstring>& values) {
    const std::wstring tag = name;
    text_ += L"<" + tag + L">" + line_end;
    std::size_t number = 0;
    for (const std::wstring& value : values) {
        text_ += wdltFormatVariable(tag + L"[" + std::to_wstring(++number) + L"]",
                                    *variant_of(value).get(), collection_item_depth, 2);
    }
    text_ += L"</" + tag + L">" + line_end;
}

void variable_dump_writer::bytes(const wchar_t* name, const std::vector<std::uint8_t>& values) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(values.size()), 0};
    SAFEARRAY* array = ::SafeArrayCreate(VT_UI1, 1, &bound);
    if (!array)
        throw std::bad_alloc();
    // Takes ownership before the data is filled in, so the array is freed if check throws below.
    unique_variant value;
    V_VT(value.get()) = VT_ARRAY | VT_UI1;
    V_ARRAY(value.get()) = array;
    // No values leave an array with bounds 0 and -1, which is written as an opening and a closing
    // tag with nothing between.
    if (!values.empty()) {
        void* data = nullptr;
        check(::SafeArrayAccessData(array, &data));
        std::copy(values.begin(), values.end(), static_cast<std::uint8_t*>(data));
        ::SafeArrayUnaccessData(array);
    }
    (*this)(name, *value.get());
}

void variable_dump_writer::empty(const wchar_t* name) {
    VARIANT nothing;
    ::VariantInit(&nothing);
    (*this)(name, nothing);
}

void variable_dump_writer::external(const wchar_t* name) {
    const std::wstring tag = name;
    text_ += L"<" + tag + L">{Cannot dump external UDTs}</" + tag + L">";
}

} // namespace tarquel
