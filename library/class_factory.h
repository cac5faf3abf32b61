#pragma once
#include <windows.h>

namespace tarquel {

using create_function = HRESULT (*)(REFIID iid, void** object) noexcept;

// A new class factory for one creatable class, returned as interface `iid`.
HRESULT create_class_factory(create_function create, REFIID iid, void** object) noexcept;

} // namespace tarquel
