#pragma once
// The module (DLL or test program) that holds the library's code and resources.
#include <windows.h>

#include <string>

namespace tarquel {

HMODULE this_module() noexcept;

// Full path of the loaded `module` (null: the process's program), however long; empty when the
// system cannot tell it.
std::wstring module_path(HMODULE module);

// Full path of this_module(); empty when the system cannot tell it.
std::wstring this_module_path();

} // namespace tarquel
