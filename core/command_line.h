#pragma once
// Splitting of a process command line into the program and its arguments, in the form that the
// restart hands back to CreateProcessA.
#include <string>
#include <string_view>

namespace tarquel {

// Fills `program` (without quotes) and `arguments` (one leading blank when not empty, trailing
// blanks kept) from `line`, which ends at its first NUL; returns program followed by arguments.
std::wstring split_command_line(std::wstring_view line, std::wstring& program,
                                std::wstring& arguments);

} // namespace tarquel
