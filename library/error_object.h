#pragma once
#include <windows.h>

namespace tarquel {

// Creates an `Error` object (running its initialisation) and returns interface `iid` of it.
HRESULT create_error_object(REFIID iid, void** object) noexcept;

} // namespace tarquel
