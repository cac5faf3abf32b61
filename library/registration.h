#pragma once
#include <windows.h>

namespace tarquel {

// Writes the classes of the class table and the type library into the registry.
HRESULT register_server() noexcept;

// Removes exactly what register_server wrote; keys that are missing already are no error.
HRESULT unregister_server() noexcept;

} // namespace tarquel
