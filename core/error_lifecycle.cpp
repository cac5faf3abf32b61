#include "core/error_lifecycle.h"

#include "core/application_settings.h"
#include "core/modMain.h"
#include "core/settings_keys.h"
#include "core/start_program.h"
#include "winservices/error_trap.h"

namespace tarquel {

void initialize_error() {
    with_error_trap(L"Error", L"Class_Initialize", [](trap_line& line) {
        MainModule& main = modMain();
        line.mark();
        main.registry().CreateNewKey(HKEY_CURRENT_USER_ROOT, L"Software\\" TARQUEL_COMPANY_NAME);
        line.mark();
        main.registry().CreateNewKey(HKEY_CURRENT_USER_ROOT, user_settings_key);
        line.mark();
        main.ContactFullName = user_setting_text(L"FullName");
        line.mark();
        main.ContactEmailAddress = user_setting_text(L"EmailAddress");
    });
}

void terminate_error(const ErrorRecord& record) noexcept {
    // The match is exact, case included. The program is empty when the entry ended before
    // splitting the command line, and then nothing is started.
    if (record.Action == L"Restart" && !record.mProgram.empty())
        StartProgram(record.mProgram, record.mArguments);
}

std::wstring error_id(const ErrorRecord& record) {
    return with_error_trap(L"Error", L"Id", [&](trap_line& line) {
        line.mark();
        return error_signature(record);
    });
}

} // namespace tarquel
