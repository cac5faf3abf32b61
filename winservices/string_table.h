#pragma once
// The string table and identity of the library's own file.
#include <string>

namespace tarquel {

// Text of the string-table entry `id`; raises error 326 when there is none.
std::wstring load_string(int id);

} // namespace tarquel
