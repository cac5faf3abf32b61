/*
 * Words and shows the message box for the exception being handled, then turns that exception into
 * error 65535 for the caller. Both functions belong inside a catch handler, where there is a
 * current exception to translate.
 */
#include "winservices/error_trap.h"

#include "winservices/message_box.h"
#include "winservices/error_translation.h"
#include "winservices/runtime_error.h"

#include <windows.h>

#include <string>

namespace tarquel {

void show_trapped_error(std::wstring_view module, std::wstring_view procedure, int line) noexcept {
    try {
        const runtime_error error = current_runtime_error();
        // An inner trap has already shown its box for this error, so nested traps give one
        // message.
        if (error.number() == error_number::trapped)
            return;
        std::wstring text = L" has encountered a problem. We are sorry for the inconvenience.";
        text.append(L"\r\n\r\nModule: ").append(module);
        text.append(L"\r\nProcedure: ").append(procedure);
        text.append(L"\r\nLine Number: ").append(std::to_wstring(line));
        text.append(L"\r\n\r\n").append(error.description());
        text.append(L" (").append(std::to_wstring(error.number())).append(L")");
        message_box(text, MB_ICONHAND | MB_OK, L"Application Error");
    } catch (...) {
        // No memory left to word the message: the failure still ends where the caller decides.
    }
}

void report_trapped_error(std::wstring_view module, std::wstring_view procedure, int line) {
    show_trapped_error(module, procedure, line);
    // Reached even when the box could not be worded, since show_trapped_error raises nothing.
    throw runtime_error(error_number::trapped, {}, {});
}

} // namespace tarquel
