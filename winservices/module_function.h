#pragma once
// Entry points found at run time, for functions that some Windows versions lack.
#include <windows.h>

namespace tarquel {

// The function `name` of `module` as a `Function` pointer; null when `module` is null or has no
// such export.
template <typename Function> Function find_function(HMODULE module, const char* name) noexcept {
    return module ? reinterpret_cast<Function>(
                        reinterpret_cast<void (*)()>(::GetProcAddress(module, name)))
                  : nullptr;
}

} // namespace tarquel
