#pragma once
// The ordered automation collection of the library: Add, Count, Item (1-based), Remove and
// enumeration in insertion order, late-bound only. Used for request items and insertion strings.
#include <oaidl.h>
#include <windows.h>

#include <string>
#include <vector>

namespace tarquel {

class Collection;

// A new empty collection with one reference, or null when memory is short.
Collection* create_collection() noexcept;

// The collection behind `object` when it is one of the library's own, otherwise null.
Collection* as_collection(IDispatch* object) noexcept;

IDispatch* as_dispatch(Collection* collection) noexcept;
void add_item(Collection& collection, const std::wstring& text);
std::size_t item_count(const Collection& collection) noexcept;
// The item with 0-based `index` converted to text; raises type mismatch for an object.
std::wstring item_text(const Collection& collection, std::size_t index);

} // namespace tarquel
