/*
 * Passes two handlers to the exception filter's installer, all inside one error trap.
 */
#include "library/modStartup.h"

#include "core/exception_filter.h"
#include "diagnosis/unsent_reports.h"
#include "dialogs/create_error_dialog.h"
#include "winservices/error_trap.h"

namespace tarquel {

void Main() {
    with_error_trap(L"modStartup", L"Main", [](trap_line& line) {
        // Comes before the install, so a failure there finds the line already marked.
        line.mark();
        wdltInstallExceptionFilter(create_error_dialog, diagnose_unattended);
    });
}

} // namespace tarquel
