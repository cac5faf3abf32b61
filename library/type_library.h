#pragma once
#include <oaidl.h>
#include <windows.h>

namespace tarquel {

// The type information of interface `iid` from the type library embedded in the library's file.
HRESULT load_type_info(REFIID iid, ITypeInfo** info) noexcept;

} // namespace tarquel
