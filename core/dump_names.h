#pragma once
// The names of the variable dump's elements: the tag an element closes with, the names the
// formatter gives the elements of arrays and the items of collections, and characters of code 0.
#include <cstdint>
#include <string>

namespace tarquel {

// `text` with each character of code 0 written as "{Null}", as the dump writes values and names.
std::wstring with_nulls_shown(std::wstring text);

// The tag name of an element: `name` up to, not including, its first blank.
std::wstring dump_tag_name(const std::wstring& name);

// The name of the element at `indices` ("2,0") of the array named `array_name`: the array's name
// with one Index attribute of value `indices`. An array held in an element of another is named
// with that element's Index attribute; its own elements replace it, so that no name repeats an
// attribute (the nesting of the elements shows where they lie).
std::wstring array_element_name(const std::wstring& array_name, const std::wstring& indices);

// The name of item `number` of the collection named `collection_name`: its tag name with
// "[number]" after it, then the collection's other attributes. The Index attribute of a
// collection held in an array element is left out, as for arrays.
std::wstring collection_item_name(const std::wstring& collection_name, std::int32_t number);

} // namespace tarquel
