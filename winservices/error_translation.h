#pragma once
// The one translation between the library's run-time errors and the ways COM reports a failure:
// HRESULTs, the EXCEPINFO of IDispatch::Invoke, and the C++ exception being handled. A run-time
// error n travels as the HRESULT 0x800A0000 | n, as script clients expect.
#include "winservices/runtime_error.h"
#include "winservices/unique_handle.h"

#include <oaidl.h>
#include <windows.h>

#include <cstdint>
#include <source_location>

namespace tarquel {

// The HRESULT that carries run-time error `number`: 0x800A0000 | n for 1 to 65535, a negative
// number (an HRESULT raised as it is) unchanged, E_FAIL for 0 and numbers beyond 65535.
HRESULT hresult_from_error_number(std::int32_t number) noexcept;

// True for an HRESULT of the form 0x800Annnn, the carrier of run-time error nnnn.
bool carries_error_number(HRESULT hr) noexcept;

// The run-time error number that `hr` carries; any other HRESULT stands for itself.
std::int32_t error_number_from_hresult(HRESULT hr) noexcept;

// The run-time error a script client meets for an automation failure: as
// error_number_from_hresult, with the failures that have run-time numbers of their own (a bad
// index as 9, a locked array as 10, a missing member as 438, ...) given those.
std::int32_t script_error_number(HRESULT hr) noexcept;

// The HRESULT that an Invoke's EXCEPINFO reports (after running its deferred fill-in): its scode,
// or else its wCode as a run-time error.
HRESULT hresult_from_exception_info(EXCEPINFO& exception) noexcept;

// Raises the run-time error of a failed Invoke that returned `hr`: the error number of the
// reported HRESULT (the EXCEPINFO's for DISP_E_EXCEPTION), the EXCEPINFO's source, and its
// description or "Automation error" when it gives none.
[[noreturn]] void raise_invoke_failure(HRESULT hr, unique_excepinfo& exception);

// The run-time error that the current exception stands for: a runtime_error as it is, an
// allocation failure as "Out of memory", any other std::exception as an invalid procedure call
// whose description ends with its what(), an exception of unknown type as an invalid procedure
// call that is also written to the debugger output, naming `where` (the handler that asks).
// Raises only std::bad_alloc, when the error's texts cannot be copied.
runtime_error current_runtime_error(std::source_location where = std::source_location::current());

// What IDispatch::Invoke answers for the current exception: E_OUTOFMEMORY for want of memory;
// any other failure as a raised error, its number, source and description in `exception`, and
// DISP_E_EXCEPTION (its HRESULT alone when the caller passed no EXCEPINFO).
HRESULT invoke_result_from_current_exception(
    EXCEPINFO* exception, std::source_location where = std::source_location::current()) noexcept;

} // namespace tarquel
