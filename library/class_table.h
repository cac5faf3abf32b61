#pragma once
// The creatable classes: the class factory and self-registration are both driven by this table,
// so what can be created and what is registered cannot drift apart.
#include "library/class_factory.h"

#include <windows.h>

#include <span>

namespace tarquel {

struct class_entry {
    const CLSID& clsid;
    const wchar_t* prog_id; // also the version-independent identifier
    const wchar_t* threading_model;
    create_function create;
};

std::span<const class_entry> creatable_classes() noexcept;

} // namespace tarquel
