#pragma once
#include <oaidl.h>
#include <windows.h>

namespace tarquel {

// The type information of interface `iid` from the type library embedded in the library's file,
// which is loaded once per process; the failure of loading it or of finding `iid`.
HRESULT load_type_info(REFIID iid, ITypeInfo** info) noexcept;

// Lets go of the loaded type library; the next load_type_info loads it again.
void release_type_library() noexcept;

} // namespace tarquel
