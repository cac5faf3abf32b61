/*
 * Works on company and file names as plain text to settle how the failing module is shown and
 * whether it is a program.
 */
#include "core/display_name.h"

#include "winservices/text_helpers.h"

namespace tarquel {

std::wstring cut_company_name(std::wstring_view company) {
    std::wstring_view cut = text::trim_blanks(company);
    // The second trim drops blanks left before the point: "Example . Ltd" gives "Example", and a
    // leading point gives an empty name.
    if (const std::size_t stop = cut.find(L'.'); stop != std::wstring_view::npos)
        cut = text::trim_blanks(cut.substr(0, stop));
    return std::wstring(cut);
}

std::wstring choose_display_name(const std::wstring& project_name,
                                 const std::wstring& module_filename,
                                 const std::wstring& module_company,
                                 const std::wstring& process_company) {
    const std::size_t slash = module_filename.rfind(L'\\');
    // Only case is levelled here, so both companies must have been through cut_company_name first.
    if (slash != std::wstring::npos &&
        text::lower_case(module_company) == text::lower_case(process_company))
        return module_filename.substr(slash + 1);
    return project_name;
}

bool is_program_file(std::wstring_view module_filename) {
    // The size test must come first: on a shorter name the subtraction would wrap and substr would
    // throw.
    return module_filename.size() >= 4 &&
           text::lower_case(module_filename.substr(module_filename.size() - 4)) == L".exe";
}

} // namespace tarquel
