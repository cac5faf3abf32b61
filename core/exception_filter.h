#pragma once
// The process-wide unhandled-exception filter: a fault that nothing else handled is reported
// through the error entry like any other error, and then goes on to the system.
#include "core/error_dialog.h"

#include <windows.h>

namespace tarquel {

// Installs wdltExceptionFilter for the whole process, once, and prepares the thread on which a
// fault is reported with dialogs from `create_dialog` (and `diagnose` where none can be made).
// Raises a run-time error when the thread cannot be made; nothing is installed then.
void wdltInstallExceptionFilter(error_dialog_factory create_dialog, unattended_diagnosis diagnose);

// Hands the fault (the last record of a nested chain) to the reporting thread and waits until
// it has been reported; a second fault while one is reported, and a fault of the reporting
// thread itself, are not reported. EXCEPTION_CONTINUE_SEARCH, except after a stack overflow:
// then it ends the process with the exception's code itself.
LONG WINAPI wdltExceptionFilter(EXCEPTION_POINTERS* ExceptionInfo) noexcept;

// Puts back the filter found at installation and ends the reporting thread; the next
// installation starts afresh. When a filter has been installed over ours since, that one may
// call ours next: it is left in place and, unless `unloading`, nothing else changes either and
// the result is false (the library must stay loaded). `unloading`: the library is being
// unloaded under the loader lock, where the idle thread is ended without being waited for and
// ours is forgotten whatever holds it.
bool remove_exception_filter(bool unloading) noexcept;

} // namespace tarquel
