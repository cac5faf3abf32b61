// frmError.SendEmail: the report through a MAPI session, or a "mailto:" link for the user's
// e-mail program with the report on the clipboard.
#include "core/application_settings.h"
#include "core/modMain.h"
#include "core/text_operations.h"
#include "dialogs/frmError.h"
#include "dialogs/mail_address.h"
#include "transport/form_encoding.h"
#include "winservices/ansi.h"
#include "winservices/automation.h"
#include "winservices/dates.h"
#include "winservices/error_translation.h"
#include "winservices/error_trap.h"
#include "winservices/message_box.h"
#include "winservices/platform.h"
#include "winservices/runtime_error.h"
#include "winservices/screen.h"
#include "winservices/string_table.h"
#include "resources/string_ids.h"

#include <shellapi.h>

#include <source_location>

namespace tarquel {

namespace {

constexpr std::int32_t MAPI_E_LOGON_FAILED = static_cast<std::int32_t>(0x80040111);
constexpr wchar_t nt_profiles[] =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";

// The platform family; 0 (Win32s) when the version cannot be read.
DWORD platform_id() {
    os_version version;
    return current_platform().version(version) ? version.platform_id : VER_PLATFORM_WIN32s;
}

// Restores the normal cursor on every way out of the operation.
struct wait_cursor {
    wait_cursor() { ui::set_wait_cursor(true); }
    ~wait_cursor() { ui::set_wait_cursor(false); }
};

} // namespace

void frmError::SendEmail() {
    with_error_trap(L"frmError", L"SendEmail", [&](trap_line& line) {
        const wait_cursor cursor;
        const unique_variant no = variant_of(false);
        const unique_variant yes = variant_of(true);
        const unique_variant parent = variant_of_handle(hwnd());
        com_ptr<IDispatch> session;
        com_ptr<IDispatch> message;

        // Tries the machine's, then the user's default profile; false when there is no platform
        // to find a profile for.
        auto recover_logon = [&]() {
            const DWORD platform = platform_id();
            if (platform == VER_PLATFORM_WIN32s) {
                message_box(LS(IDS_UNKNOWN_SYSTEM_MAIL), MB_ICONEXCLAMATION,
                            LS(IDS_EMAIL_REPORT_TITLE));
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
                    // Composing goes on without a session; Send fails and opens the link.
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
                message_box(LS(IDS_MAIL_START_FAILED), MB_ICONEXCLAMATION,
                            LS(IDS_SEND_EMAIL_TITLE));
        };

        // The mail-session handler answers a failing step: a failed logon is recovered with the
        // default profiles and the steps go on, any other failure opens the link instead. After a
        // recovery the standard trap answers the steps up to Send. False: the operation ends. A
        // step is named by the line of its call.
        bool recovered = false;
        auto step = [&](auto&& body, std::source_location here = std::source_location::current()) {
            line.mark(here);
            if (recovered) {
                body();
                return true;
            }
            try {
                body();
                return true;
            } catch (...) {
                if (current_runtime_error().number() != MAPI_E_LOGON_FAILED) {
                    open_mailto_link();
                    return false;
                }
                if (!recover_logon())
                    return false;
                recovered = true;
                return true;
            }
        };

        const bool composed =
            step([&] {
                session = create_object(L"MAPI.Session");
                invoke_named(session.get(), L"Logon", DISPATCH_METHOD,
                             {{L"ShowDialog", no.get()}, {L"NewSession", no.get()}});
            }) &&
            step([&] {
                const unique_variant subject = variant_of(
                    load_string(IDS_MAIL_SUBJECT, english_language()) + long_date(local_now()));
                const unique_variant text =
                    variant_of(L"---- Start Error Details (" +
                               load_string(IDS_DO_NOT_EDIT, english_language()) + L") ---\r\n" +
                               Error->ErrorText + L"\r\n--- End error details ---");
                unique_variant outbox =
                    invoke_member(session.get(), L"Outbox", DISPATCH_PROPERTYGET);
                unique_variant messages =
                    invoke_member(object_of(outbox).get(), L"Messages", DISPATCH_PROPERTYGET);
                unique_variant added =
                    invoke_named(object_of(messages).get(), L"Add", DISPATCH_METHOD,
                                 {{L"Subject", subject.get()}, {L"Text", text.get()}});
                message = object_of(added);
            }) &&
            step([&] {
                // Without a recipient the user can still add one in the send window.
                try {
                    const unique_variant address = variant_of(
                        application_setting_text(Error->RootKey, L"DefaultSupportAddress"));
                    unique_variant recipients =
                        invoke_member(message.get(), L"Recipients", DISPATCH_PROPERTYGET);
                    invoke_named(object_of(recipients).get(), L"Add", DISPATCH_METHOD,
                                 {{L"Name", address.get()}});
                } catch (...) {
                    // Nothing is lost: the send window asks for the recipient.
                }
            });
        if (!composed)
            return;
        recovered = false;
        if (!step([&] {
                invoke_named(message.get(), L"Send", DISPATCH_METHOD, {{L"ShowDialog", yes.get()}});
            }))
            return;
        if (step([&] { zDiagnosisSent(); }))
            step([&] {
                message.reset();
                invoke_member(session.get(), L"Logoff", DISPATCH_METHOD);
            });
    });
}

} // namespace tarquel
