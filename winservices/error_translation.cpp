/*
 * Translates failures between run-time error numbers, HRESULTs and EXCEPINFO records, in both
 * directions. For a failed call on another object, raise_invoke_failure turns the HRESULT and
 * record into a thrown runtime_error. For an exception that must not leave an Invoke,
 * invoke_result_from_current_exception has current_runtime_error classify it and then writes it
 * out as an HRESULT and a record. Error numbers from 1 to 65535 travel in the low half of an
 * HRESULT under one fixed high half, so they come back unchanged.
 */
#include "winservices/error_translation.h"

#include "winservices/ansi.h"
#include "winservices/library_info.h"

#include <oleauto.h>

#include <new>
#include <string>

namespace tarquel {

namespace {

constexpr std::uint32_t error_number_facility = 0x800A0000u;
constexpr wchar_t invalid_call[] = L"Invalid procedure call or argument";

// Runs the deferred fill-in once, so that the EXCEPINFO's fields can be read.
void complete(EXCEPINFO& exception) noexcept {
    // The pointer is cleared before the call, so completing the same record again does nothing;
    // raise_invoke_failure relies on this, since hresult_from_exception_info completes it a second
    // time.
    if (const auto fill_in = exception.pfnDeferredFillIn) {
        exception.pfnDeferredFillIn = nullptr;
        fill_in(&exception);
    }
}

// "file(line): function", for a note in the debugger output.
std::wstring place_of(const std::source_location& where) {
    return from_ansi(where.file_name()) + L"(" + std::to_wstring(where.line()) + L"): " +
           from_ansi(where.function_name());
}

} // namespace

HRESULT hresult_from_error_number(std::int32_t number) noexcept {
    // 424 (0x1A8) becomes 0x800A01A8. A negative number is taken to be an HRESULT already, while
    // zero and numbers above 65535 do not fit and become E_FAIL.
    if (number > 0 && number <= 0xFFFF)
        return static_cast<HRESULT>(error_number_facility | static_cast<std::uint32_t>(number));
    return number < 0 ? static_cast<HRESULT>(number) : E_FAIL;
}

bool carries_error_number(HRESULT hr) noexcept {
    return (static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == error_number_facility;
}

std::int32_t error_number_from_hresult(HRESULT hr) noexcept {
    // 0x800A01A8 gives 424 again; an HRESULT with another high half is kept whole, as a negative
    // number when it is a failure.
    return carries_error_number(hr) ? static_cast<std::int32_t>(hr & 0xFFFF)
                                    : static_cast<std::int32_t>(hr);
}

// Unlike error_number_from_hresult, this first maps the common automation failures to their own
// error numbers; the others fall through to that function.
std::int32_t script_error_number(HRESULT hr) noexcept {
    switch (hr) {
    case DISP_E_BADINDEX:
        return error_number::subscript_out_of_range;
    case DISP_E_ARRAYISLOCKED:
        return error_number::array_locked;
    case E_OUTOFMEMORY:
        return error_number::out_of_memory;
    case DISP_E_OVERFLOW:
        return error_number::overflow;
    case DISP_E_TYPEMISMATCH:
        return error_number::type_mismatch;
    case E_INVALIDARG:
        return error_number::invalid_argument;
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
        return error_number::no_such_member;
    case DISP_E_BADPARAMCOUNT:
        return error_number::wrong_argument_count;
    case E_NOINTERFACE:
        return error_number::no_automation;
    default:
        return error_number_from_hresult(hr);
    }
}

HRESULT hresult_from_exception_info(EXCEPINFO& exception) noexcept {
    complete(exception);
    // A member reports its error in either scode or wCode, and a nonzero scode wins. A wCode of
    // 1004 (0x3EC) gives 0x800A03EC.
    return exception.scode != 0 ? exception.scode
                                : static_cast<HRESULT>(error_number_facility | exception.wCode);
}

void raise_invoke_failure(HRESULT hr, unique_excepinfo& exception) {
    EXCEPINFO& info = *exception.get();
    complete(info);
    // The record's code counts only when Invoke returned DISP_E_EXCEPTION; with another failure
    // the HRESULT itself is the error.
    const HRESULT reported = hr == DISP_E_EXCEPTION ? hresult_from_exception_info(info) : hr;
    throw runtime_error(error_number_from_hresult(reported),
                        info.bstrSource ? info.bstrSource : L"",
                        info.bstrDescription ? info.bstrDescription : L"Automation error");
}

runtime_error current_runtime_error(std::source_location where) {
    try {
        // Rethrows the exception being handled, so this must be called from within a catch block;
        // with none active the program terminates. The handlers run from specific to general:
        // bad_alloc is a std::exception too and would otherwise be reported as an invalid call.
        throw;
    } catch (const runtime_error& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return runtime_error(error_number::out_of_memory, library_title, L"Out of memory");
    } catch (const std::exception& error) {
        return runtime_error(error_number::invalid_argument, library_title,
                             std::wstring(invalid_call) + L": " + from_ansi(error.what()));
    } catch (...) {
        const std::wstring note = std::wstring(library_title) +
                                  L": an exception of unknown type reached " + place_of(where) +
                                  L"\n";
        ::OutputDebugStringW(note.c_str());
        return runtime_error(error_number::invalid_argument, library_title, invalid_call);
    }
}

HRESULT invoke_result_from_current_exception(EXCEPINFO* exception,
                                             std::source_location where) noexcept {
    try {
        const runtime_error error = current_runtime_error(where);
        // Want of memory is returned as a plain HRESULT and leaves the record untouched, so no
        // strings need to be allocated for it.
        if (error.number() == error_number::out_of_memory)
            return E_OUTOFMEMORY;
        const HRESULT hr = hresult_from_error_number(error.number());
        // Without a record there is no place for the texts, so the code itself is returned instead
        // of DISP_E_EXCEPTION.
        if (!exception)
            return hr;
        *exception = EXCEPINFO{};
        // Whoever receives the record frees these strings. A failed allocation leaves a null text,
        // and the code is still reported.
        exception->bstrSource = ::SysAllocString(error.source().c_str());
        exception->bstrDescription = ::SysAllocString(error.description().c_str());
        exception->scode = hr;
        return DISP_E_EXCEPTION;
    } catch (...) {
        // Only copying the error's texts can fail, and only for want of memory.
        return E_OUTOFMEMORY;
    }
}

} // namespace tarquel
