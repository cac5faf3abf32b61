#include "core/dump_names.h"

#include <algorithm>

namespace tarquel {

namespace {

constexpr wchar_t index_attribute[] = L" Index=\"";
constexpr std::size_t index_attribute_length = sizeof index_attribute / sizeof(wchar_t) - 1;

struct attribute_span {
    std::size_t at = std::wstring::npos;  // the blank before the attribute
    std::size_t end = std::wstring::npos; // past its closing quote
};

// Where the Index attribute lies among the attributes after the tag name; at is npos when the
// name has none (or one left open without its closing quote).
attribute_span index_attribute_of(const std::wstring& name) {
    const std::size_t blank = name.find(L' ');
    if (blank == std::wstring::npos)
        return {};
    const std::size_t at = name.find(index_attribute, blank);
    if (at == std::wstring::npos)
        return {};
    const std::size_t quote = name.find(L'"', at + index_attribute_length);
    if (quote == std::wstring::npos)
        return {};
    return {at, quote + 1};
}

} // namespace

std::wstring with_nulls_shown(std::wstring text) {
    if (text.find(L'\0') == std::wstring::npos)
        return text;
    // Written afresh in one pass: replacing in place would move the rest at every NUL.
    std::wstring shown;
    for (const wchar_t c : text)
        if (c == L'\0')
            shown.append(L"{Null}");
        else
            shown.push_back(c);
    return shown;
}

std::wstring dump_tag_name(const std::wstring& name) { return name.substr(0, name.find(L' ')); }

std::wstring array_element_name(const std::wstring& array_name, const std::wstring& indices) {
    const std::wstring attribute = index_attribute + indices + L"\"";
    const attribute_span held = index_attribute_of(array_name);
    if (held.at == std::wstring::npos)
        return array_name + attribute;
    std::wstring name = array_name;
    name.replace(held.at, held.end - held.at, attribute);
    return name;
}

std::wstring collection_item_name(const std::wstring& collection_name, std::int32_t number) {
    std::wstring name = collection_name;
    const attribute_span held = index_attribute_of(name);
    if (held.at != std::wstring::npos)
        name.erase(held.at, held.end - held.at);
    name.insert(std::min(name.find(L' '), name.size()), L"[" + std::to_wstring(number) + L"]");
    return name;
}

} // namespace tarquel
