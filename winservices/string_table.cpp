#include "winservices/string_table.h"

#include "winservices/runtime_error.h"
#include "winservices/this_module.h"

#include <windows.h>

#include <optional>

namespace tarquel {

namespace {

const ui_language*& current_language() noexcept {
    thread_local const ui_language* language = nullptr;
    return language;
}

// The entry as stored in the string table of `language`, blanks and length as they are; none
// where that language has no entry `id`. Entries are kept in blocks of sixteen, each a length
// and that many characters; the resource is read in place, not copied.
std::optional<std::wstring> stored_entry(unsigned id, std::uint16_t language) {
    const HMODULE module = this_module();
    const HRSRC found = ::FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1),
                                          static_cast<WORD>(language));
    if (!found)
        return std::nullopt;
    const HGLOBAL loaded = ::LoadResource(module, found);
    const auto* at = loaded ? static_cast<const WCHAR*>(::LockResource(loaded)) : nullptr;
    if (!at)
        return std::nullopt;
    const WCHAR* const end = at + ::SizeofResource(module, found) / sizeof(WCHAR);
    for (unsigned slot = 0; slot < (id & 15); ++slot) {
        if (at >= end)
            return std::nullopt;
        at += 1 + *at;
    }
    if (at >= end || *at == 0 || at + 1 + *at > end)
        return std::nullopt;
    return std::wstring(at + 1, *at);
}

} // namespace

const ui_language& dialog_language() noexcept {
    const ui_language* language = current_language();
    return language ? *language : english_language();
}

dialog_language_scope::dialog_language_scope(const ui_language& language) noexcept
    : previous_(current_language()) {
    current_language() = &language;
}

dialog_language_scope::~dialog_language_scope() { current_language() = previous_; }

std::wstring load_string(int id) { return load_string(id, dialog_language()); }

std::wstring load_string(int id, const ui_language& language) {
    if (id >= 0 && id <= 0xffff) {
        const auto entry = static_cast<unsigned>(id);
        if (std::optional<std::wstring> text = stored_entry(entry, language.language_id))
            return *std::move(text);
        if (std::optional<std::wstring> text = stored_entry(entry, english_language().language_id))
            return *std::move(text);
    }
    raise(error_number::resource_not_found,
          L"Resource with identifier '" + std::to_wstring(id) + L"' not found");
}

} // namespace tarquel
