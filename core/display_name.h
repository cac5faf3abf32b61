#pragma once
// How the entry names the failing application to the user.
#include <string>
#include <string_view>

namespace tarquel {

// The producer's name from a version resource, trimmed of blanks and cut at its first ".", so
// that "Example Corp. Ltd" and "example corp" name the same producer.
std::wstring cut_company_name(std::wstring_view company);

// The file name of the failing module when it comes from the host program's producer (company
// names equal regardless of case, both empty included) and its path holds a "\"; otherwise
// `project_name`.
std::wstring choose_display_name(const std::wstring& project_name,
                                 const std::wstring& module_filename,
                                 const std::wstring& module_company,
                                 const std::wstring& process_company);

// True when the module is a program file, which a restart can start again.
bool is_program_file(std::wstring_view module_filename);

} // namespace tarquel
