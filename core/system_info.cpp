#include "core/system_info.h"

#include "core/command_line.h"
#include "winservices/ansi.h"

#include <windows.h>

namespace tarquel {

std::wstring SplitCommandLine(std::wstring& Program, std::wstring& Arguments) {
    const char* line = ::GetCommandLineA();
    return split_command_line(from_ansi(line ? line : ""), Program, Arguments);
}

} // namespace tarquel
