#pragma once
// The identities of the modules a fault's stack passes through, for the report's Modules element.
#include <windows.h>

#include <string>
#include <vector>

namespace tarquel {

// One item per module, in the order given, as module_identity_text writes it. The identity is
// read from the module's headers in this process's memory, no further than the pages of its
// mapping that can be read, so a damaged module only loses its identity. Never throws anything
// but std::bad_alloc.
std::vector<std::wstring> fault_modules(const std::vector<HMODULE>& modules);

} // namespace tarquel
