/*
 * Launches a program through the ANSI form of CreateProcess and returns without waiting. Both
 * texts are converted to the ANSI code page first, so a character that page lacks does not reach
 * the program as given.
 */
#include "core/start_program.h"

#include "winservices/ansi.h"
#include "winservices/unique_handle.h"

#include <windows.h>

namespace tarquel {

void StartProgram(const std::wstring& Program, const std::wstring& Arguments) noexcept {
    try {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
        const std::string program = to_ansi(Program);
        std::string arguments = to_ansi(Arguments); // CreateProcessA may write into it
        PROCESS_INFORMATION started{};
        if (::CreateProcessA(program.c_str(), arguments.data(), nullptr, nullptr, FALSE,
                             NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &started)) {
            // Both handles are owned here just to be closed at once; closing them does not end the
            // program.
            const unique_handle process(started.hProcess);
            const unique_handle thread(started.hThread);
        }
    } catch (...) {
    }
}

} // namespace tarquel
