/*
 * Builds one line of text for each loaded module, joining what its image in memory tells with the
 * version string of its file. The readable part of the mapping is measured first, and only that
 * span goes to the header parser, which therefore never touches an unreadable page.
 */
#include "core/fault_modules.h"

#include "core/file_version.h"
#include "core/module_identity.h"
#include "winservices/this_module.h"

#include <span>

namespace tarquel {

namespace {

// The bytes from `module`'s base up to the first page of its mapping that cannot be read.
std::span<const std::uint8_t> readable_image(HMODULE module) noexcept {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const std::uint8_t* at = base;
    MEMORY_BASIC_INFORMATION region{};
    constexpr DWORD unreadable = PAGE_NOACCESS | PAGE_GUARD;
    // Each turn steps over one region of equal protection. Leaving the module's own allocation
    // also ends the walk, so a neighbouring mapping is not counted; if the first query fails, the
    // span is empty.
    while (::VirtualQuery(at, &region, sizeof region) == sizeof region &&
           region.AllocationBase == module && region.State == MEM_COMMIT &&
           (region.Protect & unreadable) == 0 && region.Protect != 0)
        at = static_cast<const std::uint8_t*>(region.BaseAddress) + region.RegionSize;
    return {base, static_cast<std::size_t>(at - base)};
}

} // namespace

std::vector<std::wstring> fault_modules(const std::vector<HMODULE>& modules) {
    std::vector<std::wstring> items;
    items.reserve(modules.size());
    for (const HMODULE module : modules) {
        const std::wstring path = module_path(module);
        // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole path serves
        // as the name.
        items.push_back(module_identity_text(path.substr(path.rfind(L'\\') + 1),
                                             read_module_identity(readable_image(module)),
                                             GetVersionString(path, L"FileVersion")));
    }
    return items;
}

} // namespace tarquel
