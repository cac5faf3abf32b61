#pragma once
#include <windows.h>

namespace tarquel {

// Creates a `VariableDump` object and returns interface `iid` of it.
HRESULT create_variable_dump_object(REFIID iid, void** object) noexcept;

} // namespace tarquel
