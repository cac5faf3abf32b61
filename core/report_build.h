#pragma once
// The build of the error report: gathers the facts of the machine, element by element, and
// writes the document into the record's ErrorText.
#include "core/error_record.h"

#include <cstdint>
#include <string>

namespace tarquel {

struct report_outputs {
    std::wstring file_versions; // "name=summary;" per file
    std::wstring platform_name;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    bool nt_family = false;
};

// Reads "DLLVersions" from the record's RootKey. A fact that cannot be obtained leaves only its
// element out; nothing is raised.
report_outputs build_report(ErrorRecord& record);

} // namespace tarquel
