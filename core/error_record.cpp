/*
 * Builds the text that identifies an error; the description takes no part, so differing messages
 * share a signature.
 */
#include "core/error_record.h"

namespace tarquel {

std::wstring error_signature(const ErrorRecord& record) {
    return record.ProjectName + L'_' + record.Version + L'_' + record.Module + L'_' +
           record.Routine + L'_' + std::to_wstring(record.LineNumber) + L'_' +
           std::to_wstring(record.ErrorNumber);
}

} // namespace tarquel
