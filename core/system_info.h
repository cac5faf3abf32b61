#pragma once
// Facts about the host process and the machine.
#include <string>

namespace tarquel {

// Splits the command line of the current process into `Program` (without quotes) and
// `Arguments` (one leading blank when not empty) and returns the two joined.
std::wstring SplitCommandLine(std::wstring& Program, std::wstring& Arguments);

} // namespace tarquel
