#include "winservices/string_table.h"

#include "winservices/runtime_error.h"
#include "winservices/this_module.h"

#include <windows.h>

namespace tarquel {

std::wstring load_string(int id) {
    const wchar_t* text = nullptr;
    // A length of 0 asks for a pointer into the resource, so blanks and length come through as
    // stored.
    const int length =
        ::LoadStringW(this_module(), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr)
        raise(error_number::resource_not_found,
              L"Resource with identifier '" + std::to_wstring(id) + L"' not found");
    return std::wstring(text, static_cast<std::size_t>(length));
}

} // namespace tarquel
