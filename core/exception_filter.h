#pragma once
// The process-wide unhandled-exception filter: a fault that nothing else handled is reported
// through the error entry like any other error, and then goes on to the system.
#include "core/error_dialog.h"

#include <windows.h>

#include <string_view>

namespace tarquel {

// The seconds a faulting thread waits for its report to be recorded, unless the program's
// "FaultReportTimeout" setting gives another number of them, up to the maximum.
inline constexpr DWORD fault_report_timeout_default = 30;
inline constexpr DWORD fault_report_timeout_maximum = 3600;

// The wait in milliseconds that a "FaultReportTimeout" text gives: whole seconds from 1 to the
// maximum, blanks around them allowed; any other text (empty, a sign, a fraction, out of range)
// gives the default.
DWORD fault_report_wait(std::wstring_view setting) noexcept;

// Installs wdltExceptionFilter for the whole process, once, with a vectored handler for stack
// overflows that leave too little stack for the search to reach the filter, and prepares the
// thread on which a fault is reported with dialogs from `create_dialog` (and `diagnose` where none
// can be made). Reads the program's "FaultReportTimeout". Raises a run-time error when the thread
// or the handler cannot be made; nothing is installed then.
void wdltInstallExceptionFilter(error_dialog_factory create_dialog, unattended_diagnosis diagnose);

// Hands the first fault of the process (the last record of a nested chain) to the reporting
// thread and waits until it has been reported; a later fault, on another thread, waits for that
// report and is not reported itself, and a fault of the reporting thread is not waited for. The
// wait ends, and the fault goes on to the system, when the report has not been recorded within
// the time-out; a report that was (its dialog is with the user) is waited for to the end.
// EXCEPTION_CONTINUE_SEARCH, except after a stack overflow: then it ends the process with the
// exception's code itself.
LONG WINAPI wdltExceptionFilter(EXCEPTION_POINTERS* ExceptionInfo) noexcept;

// Puts back the filter found at installation, removes the vectored handler and ends the
// reporting thread; the next
// installation starts afresh. When a filter has been installed over ours since, that one may
// call ours next: it is left in place and, unless `unloading`, nothing else changes either and
// the result is false (the library must stay loaded). `unloading`: the library is being
// unloaded under the loader lock, where the idle thread is ended without being waited for and
// ours is forgotten whatever holds it.
bool remove_exception_filter(bool unloading) noexcept;

} // namespace tarquel
