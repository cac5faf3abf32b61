#include "core/display_name.h"

#include <algorithm>
#include <cwctype>

namespace tarquel {

namespace {

std::wstring_view trim_blanks(std::wstring_view text) {
    const std::size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

std::wstring lower(std::wstring_view text) {
    std::wstring result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return result;
}

} // namespace

std::wstring cut_company_name(std::wstring_view company) {
    std::wstring_view cut = trim_blanks(company);
    if (const std::size_t stop = cut.find(L'.'); stop != std::wstring_view::npos)
        cut = trim_blanks(cut.substr(0, stop));
    return std::wstring(cut);
}

std::wstring choose_display_name(const std::wstring& project_name,
                                 const std::wstring& module_filename,
                                 const std::wstring& module_company,
                                 const std::wstring& process_company) {
    const std::size_t slash = module_filename.rfind(L'\\');
    if (slash != std::wstring::npos && lower(module_company) == lower(process_company))
        return module_filename.substr(slash + 1);
    return project_name;
}

bool is_program_file(std::wstring_view module_filename) {
    return module_filename.size() >= 4 &&
           lower(module_filename.substr(module_filename.size() - 4)) == L".exe";
}

} // namespace tarquel
