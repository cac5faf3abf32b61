#pragma once
// The program file of a process, found from its identifier on both Windows families: through
// PSAPI on the NT family, through the tool-help snapshots on the Windows 95 family.
#include <cstdint>
#include <string>

namespace tarquel {

class ProcessInfo {
  public:
    // Full path of the process's program file; empty when it cannot be found.
    std::wstring ExePathFromProcID(std::uint32_t idProc);
    // Its file name with extension; empty when the path is.
    std::wstring ExeNameFromProcID(std::uint32_t idProc);
};

} // namespace tarquel
