/*
 * Turns one error into a diagnosis_outcome, from a body fetched by posting the request or from the
 * text already held in the error record. The two ways differ in where body and header come from,
 * then join: the same reader parses either body. A complete fresh reply is stored, and after that
 * the kept reports go over the same transfer. The caller's session carries state between attempts,
 * above all the sender items.
 */
#include "diagnosis/diagnosis_exchange.h"

#include "core/application_settings.h"
#include "core/modMain.h"
#include "core/report_folder.h"
#include "core/stored_diagnosis.h"
#include "core/text_operations.h"
#include "diagnosis/unsent_reports.h"
#include "resources/string_ids.h"
#include "transport/form_encoding.h"
#include "winservices/dates.h"
#include "winservices/error_trap.h"
#include "winservices/runtime_error.h"
#include "winservices/text_helpers.h"

namespace tarquel {

namespace {

constexpr std::int32_t fetch_time_out = 60;

} // namespace

// The outcome is filled as the work advances, and the early returns leave its reply empty, which
// frmDiagnosis::Diagnose takes as nothing to show. Session may be null in either mode; it is
// dereferenced only for an empty Filename, after the null check has returned.
diagnosis_outcome exchange_diagnosis(ErrorRecord& Error, const std::wstring& Filename,
                                     diagnosis_session* Session) {
    return with_error_trap(L"frmDiagnosis", L"Diagnose", [&](trap_line& line) {
        line.mark();
        diagnosis_outcome outcome;
        MainModule& state = modMain();
        step_trace* const trace = Session ? Session->transfer.trace() : nullptr;
        std::wstring body;
        if (Filename.empty()) {
            line.mark();
            // No request was prepared (no site configured): nothing can be asked.
            if (!Session)
                return outcome;
            diagnosis_request& request = Session->request;
            HTTPTransfer& session = Session->transfer;
            // Items 15 to 22 once per report, with the values of its first attempt.
            if (!request.sender) {
                // Kept in the request, so a second call with the same session skips this block. If
                // the user picks a proxy after a failed first attempt, the retry goes through the
                // new proxy but still posts the proxy values of the first.
                const proxy_choice proxy = state.ProxyChoice.get();
                request.sender = sender_request_items{state.ContactFullName.get(),
                                                      state.ContactEmailAddress.get(),
                                                      state.ContactNotes.get(),
                                                      proxy.ProxyServer,
                                                      proxy.ProxyPort,
                                                      proxy.UseProxy,
                                                      proxy.CustomSettings,
                                                      Error.IsRefresh};
            }
            session.PostItems() = request.PostItems();
            session.accept_language(request.language);
            line.mark();
            // On every attempt: a proxy chosen after a failed attempt applies to the retry.
            const proxy_choice proxy = state.ProxyChoice.get();
            session.ProxyServer(proxy.ProxyServer);
            session.ProxyPort(proxy.ProxyPort);
            session.UseProxy(proxy.UseProxy);
            session.CustomProxySettings(proxy.CustomSettings);
            session.TimeOut(fetch_time_out);
            session.body_limit(diagnosis_reply_limit);
            mark_step(trace, L"request items and proxy choice");
            line.mark();
            // An exception of another type is not caught here and leaves for the surrounding trap.
            // After a caught one the body is still empty, because the assignment did not take
            // place.
            try {
                body = session.GetURLAsString(Error.WebHelpURL);
            } catch (const runtime_error&) {
                // The facade has reported the failure; its LastError decides what follows.
            }
            line.mark();
            // A failed fetch returns its text in LastError; an oversized reply returns with
            // LastError and reply both empty, so the two can be told apart.
            if (!session.LastError.empty()) {
                outcome.LastError = session.LastError;
                return outcome;
            }
            // Not read beyond the limit: an incomplete reply, of which nothing is stored.
            if (session.body_too_long())
                return outcome;
            line.mark();
            outcome.header = Error.IsRefresh ? LS(IDS_DIAGNOSIS_CURRENT)
                                             : ParseForParameters(LS(IDS_DIAGNOSIS_LOGGED),
                                                                  {Error.ManufacturerName});
            mark_step(trace, L"header text");
        } else {
            line.mark();
            const SYSTEMTIME obtained = file_modified(Filename);
            outcome.header =
                ParseForParameters(LS(IDS_DIAGNOSIS_OBTAINED_ON), {general_date(obtained)});
            line.mark();
            // A difference of 1 adds nothing, so a diagnosis obtained yesterday counts as current;
            // a difference of 2 adds the warning.
            if (calendar_days_between(obtained, local_now()) > 1)
                outcome.header += LS(IDS_DIAGNOSIS_MAY_HAVE_CHANGED);
            line.mark();
            body = Error.Diagnosis;
        }
        line.mark();
        // Asked once for the exchange's files: the stored diagnosis and the kept requests.
        const std::wstring data_folder = library_data_folder();
        outcome.article_file = GetReportFilename(error_signature(Error), data_folder);
        mark_step(trace, L"stored diagnosis's name (folder looked up and made)");
        const bool offer_retry =
            text::is_exactly_true(application_setting_text(Error.RootKey, L"OfferRetry"));
        mark_step(trace, L"OfferRetry read");
        // Filled by position: the first three members are all strings, so a changed order in the
        // struct would still compile and put the wrong values into the notification address.
        const diagnosis_reply_context context{outcome.article_file, Error.NotificationURL,
                                              state.ContactEmailAddress.get(), offer_retry,
                                              EncodeString};
        // Placed in the outcome even when incomplete, and read through a reference into it, so
        // outcome.reply must not be replaced before the return.
        const diagnosis_reply& reply = outcome.reply.emplace(read_diagnosis_reply(body, context));
        for (int note = 0; note < reply.retry_notes; ++note)
            outcome.header += L"\r\n\r\n" + LS(IDS_RETRY_RECOMMENDED);
        mark_step(trace, L"reply read");
        line.mark();
        // An empty Filename also means that Session is not null here. A stored diagnosis must not
        // be written back: that would renew the file's date, on which the header's age warning
        // rests.
        if (reply.complete && Filename.empty()) {
            write_stored_diagnosis(outcome.article_file, body);
            mark_step(trace, L"stored diagnosis written");
            // The site answers again: what was kept for it goes now, after this reply.
            send_kept_reports(Error, Session->transfer, data_folder);
            mark_step(trace, L"kept reports looked for");
        }
        return outcome;
    });
}

std::wstring diagnosis_filename(const ErrorRecord& Error) {
    return Error.NewDiagnosis || Error.IsRefresh ? std::wstring()
                                                 : GetReportFilename(error_signature(Error));
}

} // namespace tarquel
