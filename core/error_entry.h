#pragma once
// The error-handling entry: one synchronous pass that fills the record of one handled error.
#include "core/error_dialog.h"
#include "core/error_record.h"

#include <cstdint>
#include <string>

namespace tarquel {

struct ErrorDetails {
    std::int32_t ErrorCode = 0;
    std::wstring Name;
    std::wstring ModuleName;
    std::wstring ProcedureName;
    std::wstring ErrorDescription;
    std::int32_t LineNumber = 0;
    std::wstring Variables;
    std::wstring AppVersion;
    // The failing module's handle, whole on either platform.
    std::intptr_t AppHandle = 0;
};

// Handles one error, showing it in the dialog that `create_dialog` makes; an unattended call where
// no window can be made runs `diagnose` itself (none: it goes without a diagnosis). The outcome is
// in `record`. The call prepares a diagnosis session of its own and puts it in modMain's place; a
// call inside another call's dialog (a timer, say) puts the outer one's back when it ends. Failures
// go to the standard procedure error trap (module "Error", procedure "ErrorHandlerEx").
void ErrorHandlerEx(ErrorRecord& record, const ErrorDetails& details,
                    error_dialog_factory create_dialog, unattended_diagnosis diagnose);

// Puts into `record` the fields of `details` that the error's signature is made of.
void take_signature_fields(ErrorRecord& record, const ErrorDetails& details);

// The signature that the entry gives an error of these details.
std::wstring signature_of(const ErrorDetails& details);

} // namespace tarquel
