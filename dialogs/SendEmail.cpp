// frmError.SendEmail: the report through a MAPI session, or a "mailto:" link for the user's
// e-mail program with the report on the clipboard.
#include "core/modMain.h"
#include "core/text_operations.h"
#include "dialogs/frmError.h"
#include "dialogs/mail_address.h"
#include "transport/form_encoding.h"
#include "winservices/ansi.h"
#include "winservices/automation.h"
#include "winservices/dates.h"
#include "winservices/error_trap.h"
#include "winservices/message_box.h"
#include "winservices/runtime_error.h"
#include "winservices/screen.h"

#include <shellapi.h>

namespace tarquel {

namespace {

constexpr std::int32_t MAPI_E_LOGON_FAILED = static_cast<std::int32_t>(0x80040111);
constexpr wchar_t nt_profiles[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";

DWORD platform_id() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version; // 148
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ::GetVersionExA(&version);
#pragma GCC diagnostic pop
    return version.dwPlatformId;
}

// Restores the normal cursor on every way out of the operation.
struct wait_cursor {
    wait_cursor() { ui::set_wait_cursor(true); }
    ~wait_cursor() { ui::set_wait_cursor(false); }
};

} // namespace

void frmError::SendEmail() {
    with_error_trap(L"frmError", L"SendEmail", [&](int& line) {
        const wait_cursor cursor;
        const unique_variant no = variant_of(false);
        const unique_variant yes = variant_of(true);
        const unique_variant parent = variant_of_handle(hwnd());
        com_ptr<IDispatch> session;
        com_ptr<IDispatch> message;
        // The mail-session handler answers failures of the session; after a logon recovery the
        // standard trap answers them until Send.
        bool mail_handler = true;

        // Tries the machine's, then the user's default profile; false when there is no platform
        // to find a profile for.
        auto recover_logon = [&]() {
            const DWORD platform = platform_id();
            if (platform == VER_PLATFORM_WIN32s) {
                message_box(L"Unidentified operating system, unable to log onto messaging.",
                            MB_ICONEXCLAMATION, L"Email Report");
                return false;
            }
            std::wstring key;
            if (platform == VER_PLATFORM_WIN32_WINDOWS)
                key = std::wstring(L"Software\\Microsoft\\") + L"Windows Messaging " +
                      L"Subsystem\\Profiles";
            else if (platform == VER_PLATFORM_WIN32_NT)
                key = nt_profiles;
            Registry& registry = modMain().registry();
            try {
                const unique_variant profile = variant_of(
                    registry.GetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, L"DefaultProfile"));
                invoke_named(session.get(), L"Logon", DISPATCH_METHOD,
                             {{L"profilename", profile.get()},
                              {L"parentwindow", parent.get()},
                              {L"ShowDialog", no.get()},
                              {L"NewSession", no.get()}});
            } catch (...) {
                try {
                    const unique_variant profile = variant_of(registry.GetKeyValue(
                        HKEY_CURRENT_USER_ROOT, nt_profiles, L"DefaultProfile"));
                    invoke_named(
                        session.get(), L"Logon", DISPATCH_METHOD,
                        {{L"profilename", profile.get()}, {L"parentwindow", parent.get()}});
                } catch (...) {
                }
            }
            return true;
        };

        auto open_mailto_link = [&]() {
            const std::wstring subject = L"Error Report " + long_date(local_now());
            const std::wstring body =
                L"---- Start Error Details ---\r\nThe error details have been automatically "
                L"copied to the Windows Clipboard, you will need to manually Paste them into "
                L"here.\r\n--- End error details ---";
            // Every part is escaped, so the link holds nothing but ASCII.
            const std::string link =
                "mailto:" + text::encode_mail_address(to_ansi(pSupportEmailAddress)) +
                "?subject=" + to_ansi(EncodeString(subject)) +
                "&Body=" + to_ansi(EncodeString(body));
            const auto started = reinterpret_cast<INT_PTR>(
                ::ShellExecuteA(nullptr, "open", link.c_str(), "", "", SW_SHOWMAXIMIZED));
            if (started > 32)
                zDiagnosisSent();
            else
                message_box(L"Unable to automatically start email application software.",
                            MB_ICONEXCLAMATION, L"Send Email");
        };

        for (int step = 2; step <= 7; ++step) {
            line = step;
            if (step == 5)
                mail_handler = true;
            try {
                switch (step) {
                case 2:
                    session = create_object(L"MAPI.Session");
                    invoke_named(session.get(), L"Logon", DISPATCH_METHOD,
                                 {{L"ShowDialog", no.get()}, {L"NewSession", no.get()}});
                    break;
                case 3: {
                    const unique_variant subject = variant_of(LS(149) + long_date(local_now()));
                    const unique_variant text =
                        variant_of(L"---- Start Error Details (" + LS(171) + L") ---\r\n" +
                                   Error->ErrorText + L"\r\n--- End error details ---");
                    unique_variant outbox =
                        invoke_member(session.get(), L"Outbox", DISPATCH_PROPERTYGET);
                    unique_variant messages =
                        invoke_member(object_of(outbox).get(), L"Messages", DISPATCH_PROPERTYGET);
                    unique_variant added =
                        invoke_named(object_of(messages).get(), L"Add", DISPATCH_METHOD,
                                     {{L"Subject", subject.get()}, {L"Text", text.get()}});
                    message = object_of(added);
                    break;
                }
                case 4:
                    // Without a recipient the user can still add one in the send window.
                    try {
                        const unique_variant address = variant_of(modMain().registry().GetKeyValue(
                            HKEY_LOCAL_MACHINE_ROOT, Error->RootKey, L"DefaultSupportAddress"));
                        unique_variant recipients =
                            invoke_member(message.get(), L"Recipients", DISPATCH_PROPERTYGET);
                        invoke_named(object_of(recipients).get(), L"Add", DISPATCH_METHOD,
                                     {{L"Name", address.get()}});
                    } catch (...) {
                    }
                    break;
                case 5:
                    invoke_named(message.get(), L"Send", DISPATCH_METHOD,
                                 {{L"ShowDialog", yes.get()}});
                    break;
                case 6:
                    zDiagnosisSent();
                    break;
                case 7:
                    message.reset();
                    invoke_member(session.get(), L"Logoff", DISPATCH_METHOD);
                    break;
                }
            } catch (...) {
                if (!mail_handler)
                    throw;
                const runtime_error failure = current_runtime_error();
                if (failure.number() != MAPI_E_LOGON_FAILED) {
                    open_mailto_link();
                    return;
                }
                if (!recover_logon())
                    return;
                mail_handler = false;
            }
        }
    });
}

} // namespace tarquel
