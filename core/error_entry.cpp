#include "core/error_entry.h"

#include "core/application_settings.h"
#include "core/dialog_language.h"
#include "core/display_name.h"
#include "core/error_dialog.h"
#include "core/file_version.h"
#include "core/modMain.h"
#include "core/report_build.h"
#include "core/report_folder.h"
#include "core/stored_diagnosis.h"
#include "core/system_info.h"
#include "core/text_operations.h"
#include "resources/string_ids.h"
#include "winservices/clipboard.h"
#include "winservices/error_trap.h"
#include "winservices/event_log.h"
#include "winservices/fact_cache.h"
#include "winservices/message_box.h"
#include "winservices/process_info.h"
#include "winservices/runtime_error.h"
#include "winservices/string_table.h"
#include "winservices/text_file.h"
#include "winservices/text_helpers.h"

#include <windows.h>

#include <optional>

namespace tarquel {

namespace {

// Entries running on this thread: a call made inside another call's dialog is nested.
thread_local int entries_running = 0;

// The call's diagnosis session in modMain's place for as long as the call runs. A nested call
// puts the outer call's back when it ends, so that the outer dialog's Send or Refresh finds its
// own; an outermost call leaves its own, as the last one captured.
class session_in_place {
  public:
    session_in_place() : nested_(entries_running > 0) { ++entries_running; }
    session_in_place(const session_in_place&) = delete;
    session_in_place& operator=(const session_in_place&) = delete;
    ~session_in_place() {
        --entries_running;
        if (nested_ && replaced_)
            modMain().DiagnosisSession.set(std::move(previous_));
    }

    void put(std::shared_ptr<diagnosis_session> session) {
        previous_ = modMain().DiagnosisSession.exchange(std::move(session));
        replaced_ = true;
    }

  private:
    bool nested_;
    bool replaced_ = false;
    std::shared_ptr<diagnosis_session> previous_;
};

// The warning that the report is not in the log named `log`; the call goes on.
void warn_log_not_written(const std::wstring& log) {
    message_box(ParseForParameters(LS(IDS_LOG_FILE_FAILED), {log}), MB_ICONEXCLAMATION | MB_OK,
                LS(IDS_LOG_FILE_FAILED_TITLE));
}

// Appends the report to the log file, which it creates when missing; an existing log is never
// emptied. A log that cannot be opened (a device among them) is named in a warning.
void append_to_log(const std::wstring& path, const std::wstring& report) {
    std::optional<text_file> log;
    try {
        log.emplace(path, file_mode::append);
    } catch (const runtime_error&) {
        warn_log_not_written(path);
        return;
    }
    log->write_line(report);
}

} // namespace

void ErrorHandlerEx(ErrorRecord& record, const ErrorDetails& details,
                    error_dialog_factory create_dialog, unattended_diagnosis diagnose) {
    // Outlives the trap below, so that the trap's own message is met in the call's mode too.
    std::optional<message_box_mode> boxes;
    session_in_place in_place;
    with_error_trap(L"Error", L"ErrorHandlerEx", [&](trap_line& line) {
        line.mark();
        // 65535 is what the library's own trap raises: that failure has been reported already.
        if (details.ErrorCode == error_number::trapped) {
            record.Action = L"Cancel";
            return;
        }
        line.mark();
        record.mhInstance = details.AppHandle;
        take_signature_fields(record, details);
        record.Description = details.ErrorDescription;
        record.Context = details.Variables;
        line.mark();
        // The settings come first: whether anybody watches decides how every later failure is
        // met, and nothing before this point depends on them.
        record.RootKey = settings_key_of(record.ProjectName);
        const auto setting = [&](const wchar_t* name) {
            return application_setting_text(record.RootKey, name);
        };
        line.mark();
        record.WebHelpURL = setting(L"WebHelpURL");
        record.NotificationURL = setting(L"NotificationURL");
        record.ManufacturerName = setting(L"ManufacturerName");
        record.Unattended = text::is_exactly_true(setting(L"Unattended"));
        const std::wstring event_source = setting(L"EventSource");
        boxes.emplace(record.Unattended, event_source);
        line.mark();
        // The running program stays the file it was started from, whatever is later put in its
        // place: its name and company are read once.
        record.mProcessFilename = read_once(&constant_facts::host_program, [] {
            return ProcessInfo().ExePathFromProcID(::GetCurrentProcessId());
        });
        if (!record.mProcessFilename.empty())
            record.mProcessCompanyName = read_once(&constant_facts::host_company, [&] {
                return cut_company_name(GetCompanyName(record.mProcessFilename));
            });
        line.mark();
        record.pDisplayName = details.Name;
        line.mark();
        if (details.AppHandle != 0) {
            record.pModuleFilename = GetModuleFilename(details.AppHandle);
            if (!record.pModuleFilename.empty()) {
                record.mModuleCompanyName =
                    cut_company_name(GetCompanyName(record.pModuleFilename));
                record.pDisplayName =
                    choose_display_name(details.Name, record.pModuleFilename,
                                        record.mModuleCompanyName, record.mProcessCompanyName);
                if (is_program_file(record.pModuleFilename))
                    record.AllowRestart = true;
            }
        }
        line.mark();
        record.mCommandLine = SplitCommandLine(record.mProgram, record.mArguments);
        line.mark();
        record.Component = record.ProjectName + L", " + LS(IDS_VERSION) + L" " + record.Version;
        line.mark();
        record.Location = LS(IDS_MODULE) + L" '" + record.Module + L"', " + LS(IDS_ROUTINE) +
                          L" '" + record.Routine + L"', " + LS(IDS_LINE_NUMBER) + L" " +
                          std::to_wstring(details.LineNumber);
        line.mark();
        record.Locals = record.Context;
        // What the user sees from here on speaks the application's language; the report above
        // stays English. Unattended, the boxes nobody sees are written down for support staff,
        // in English.
        const ui_language& language =
            record.Unattended ? english_language() : dialog_language_of(record.RootKey);
        const dialog_language_scope speaking(language);
        line.mark();
        // Only a request prepared for this error is completed and sent: a session an earlier
        // call left behind describes another error.
        std::shared_ptr<diagnosis_session> session;
        if (!record.WebHelpURL.empty()) {
            session = std::make_shared<diagnosis_session>();
            diagnosis_request& request = session->request;
            request.ProjectName = record.ProjectName;
            request.ProjectVersion = record.Version;
            request.Module = record.Module;
            request.Routine = record.Routine;
            request.LineNumber = details.LineNumber;
            request.ErrorNumber = record.ErrorNumber;
            request.ErrorDescription = record.Description;
            request.Context = record.Context;
            request.language = language.tag;
            in_place.put(session);
        }
        line.mark();
        const report_outputs report = build_report(record);
        line.mark();
        if (!event_source.empty() && report.nt_family) {
            event_entry entry;
            entry.EventType = 1;
            entry.EventSource = event_source;
            entry.EventCategory = 1;
            entry.EventID = record.ErrorNumber;
            entry.InsertionString = L"\r\n" + record.ErrorText;
            report_event(entry);
        }
        line.mark();
        if (session)
            session->request.report = report_request_items{report.file_versions,
                                                           report.platform_name,
                                                           std::to_wstring(report.major) + L"." +
                                                               std::to_wstring(report.minor),
                                                           std::to_wstring(report.build),
                                                           GetWindowsUserName(),
                                                           record.ErrorText};
        line.mark();
        // A log file setting that is no text names no file anybody meant: it is a log that
        // cannot be opened, named by where the setting is.
        if (const application_setting log_file =
                read_application_setting(record.RootKey, L"LogFile");
            log_file.wrong_type)
            warn_log_not_written(application_setting_location(record.RootKey, L"LogFile"));
        else if (!log_file.text.empty())
            append_to_log(log_file.text, record.ErrorText);
        // The report is recorded: whatever lies in the stored diagnosis's place, or a window that
        // cannot be made, loses nothing from here on. The stored diagnosis takes no part in the
        // report, so it is read only now.
        line.mark();
        bool already_reported = false;
        if (session) {
            if (std::optional<std::wstring> stored =
                    read_stored_diagnosis(GetReportFilename(error_signature(record)))) {
                record.Diagnosis.append(*stored);
                already_reported = true;
            }
            record.IsRefresh = already_reported;
        }
        // The dialog is made only where somebody can see it or the diagnosis needs it.
        // None unattended where no window can be made at all.
        const auto prepare_dialog = [&] {
            std::unique_ptr<error_dialog> dialog = create_dialog(record, session);
            if (dialog && already_reported)
                dialog->AlreadyReported(true);
            if (dialog)
                dialog->Initialize();
            return dialog;
        };
        if (!record.Unattended) {
            line.mark();
            put_clipboard_text(record.ErrorText);
            if (const std::unique_ptr<error_dialog> dialog = prepare_dialog())
                dialog->show_modal();
        } else {
            line.mark();
            if (session) {
                std::unique_ptr<error_dialog> dialog;
                bool made = true;
                try {
                    dialog = prepare_dialog();
                } catch (...) {
                    // Nobody waits for the dialog: a failure is written down and the call ends
                    // as an unattended call does.
                    show_trapped_error(L"Error", L"ErrorHandlerEx", line.number());
                    made = false;
                }
                if (dialog) {
                    dialog->Busy(true);
                    dialog->show_modeless();
                    record.NewDiagnosis = true;
                    dialog->Diagnose();
                    dialog->hide();
                } else if (made && diagnose) {
                    // No window can be made at all; the diagnosis needs none.
                    record.NewDiagnosis = true;
                    diagnose(record, *session);
                }
            }
            record.Action = L"Cancel";
        }
    });
}

void take_signature_fields(ErrorRecord& record, const ErrorDetails& details) {
    record.ProjectName = details.Name;
    record.Version = details.AppVersion;
    record.Module = details.ModuleName;
    record.Routine = details.ProcedureName;
    record.LineNumber = details.LineNumber;
    record.ErrorNumber = details.ErrorCode;
}

std::wstring signature_of(const ErrorDetails& details) {
    ErrorRecord record;
    take_signature_fields(record, details);
    return error_signature(record);
}

} // namespace tarquel
