#include "core/error_entry.h"

#include "core/system_info.h"
#include "winservices/error_trap.h"
#include "winservices/runtime_error.h"

namespace tarquel {

void ErrorHandlerEx(ErrorRecord& record, const ErrorDetails& details) {
    with_error_trap(L"Error", L"ErrorHandlerEx", [&](int& line) {
        line = 1;
        // 65535 is what the library's own trap raises: that failure has been reported already.
        if (details.ErrorCode == error_number::trapped) {
            record.Action = L"Cancel";
            return;
        }
        line = 3;
        record.mhInstance = details.AppHandle;
        record.ErrorNumber = details.ErrorCode;
        record.Description = details.ErrorDescription;
        record.ProjectName = details.Name;
        record.Module = details.ModuleName;
        record.Routine = details.ProcedureName;
        record.LineNumber = details.LineNumber;
        record.Context = details.Variables;
        record.Version = details.AppVersion;
        line = 7;
        record.mCommandLine = SplitCommandLine(record.mProgram, record.mArguments);
    });
}

} // namespace tarquel
