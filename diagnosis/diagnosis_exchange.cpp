/*
 * Obtains an error's diagnosis text, from the site or from the error record, and turns it into an
 * outcome a caller can present. Both ways end in the same steps: the text is read by
 * read_diagnosis_reply, and the header gains any retry notes. Only a fresh, complete reply is then
 * stored and followed by the sending of kept reports. The fresh way works on the session held in
 * the state that modMain returns, so what it adds to that session is still there on the next
 * attempt.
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

#include <algorithm>

namespace tarquel {

namespace {

constexpr std::int32_t fetch_time_out = 60;

// Field name, colon, value: one item of the request's form.
std::wstring request_item(const wchar_t* name, const std::wstring& value) {
    return text::form_item(name, value);
}

std::wstring word(bool value) { return value ? L"True" : L"False"; }

// Items 15 to 22 go into a request once; the contact name, always first of them, marks them.
bool contact_items_added(const std::vector<std::wstring>& items) {
    // A search backwards from position 0 can match only at the start, so a note that merely
    // contains the name further on does not count.
    return std::any_of(items.begin(), items.end(), [](const std::wstring& item) {
        return item.rfind(L"UserFullName:", 0) == 0;
    });
}

} // namespace

diagnosis_outcome exchange_diagnosis(ErrorRecord& Error, const std::wstring& Filename) {
    return with_error_trap(L"frmDiagnosis", L"Diagnose", [&](int& line) {
        line = 1;
        diagnosis_outcome outcome;
        MainModule& state = modMain();
        std::wstring body;
        if (Filename.empty()) {
            line = 2;
            // No request was prepared (no site configured): nothing can be asked.
            if (!state.DiagnosisSession)
                return outcome;
            HTTPTransfer& session = *state.DiagnosisSession;
            std::vector<std::wstring>& items = session.PostItems();
            // The session keeps its items between attempts; without this test a retry would append
            // the same eight fields again.
            if (!contact_items_added(items)) {
                const proxy_choice& proxy = state.ProxyChoice;
                items.push_back(request_item(L"UserFullName", state.ContactFullName));
                items.push_back(request_item(L"UserEmailAddress", state.ContactEmailAddress));
                items.push_back(request_item(L"UserNotes", state.ContactNotes));
                items.push_back(request_item(L"ProxyServer", proxy.ProxyServer));
                items.push_back(request_item(L"ProxyPort", std::to_wstring(proxy.ProxyPort)));
                items.push_back(request_item(L"UseProxy", word(proxy.UseProxy)));
                items.push_back(request_item(L"CustomProxySettings", word(proxy.CustomSettings)));
                items.push_back(request_item(L"IsRefresh", word(Error.IsRefresh)));
            }
            line = 3;
            // On every attempt: a proxy chosen after a failed attempt applies to the retry.
            session.ProxyServer(state.ProxyChoice.ProxyServer);
            session.ProxyPort(state.ProxyChoice.ProxyPort);
            session.UseProxy(state.ProxyChoice.UseProxy);
            session.CustomProxySettings(state.ProxyChoice.CustomSettings);
            session.TimeOut(fetch_time_out);
            // Must be set before the fetch, since body_too_long is asked about this limit
            // afterwards.
            session.body_limit(diagnosis_reply_limit);
            line = 4;
            try {
                body = session.GetURLAsString(Error.WebHelpURL);
            } catch (const runtime_error&) {
                // The facade has reported the failure; its LastError decides what follows.
            }
            line = 5;
            // Both early returns below leave the reply empty, but only this one fills LastError,
            // which is how a caller tells a failed transfer from an overlong reply.
            if (!session.LastError.empty()) {
                outcome.LastError = session.LastError;
                return outcome;
            }
            // Not read beyond the limit: an incomplete reply, of which nothing is stored.
            if (session.body_too_long())
                return outcome;
            line = 6;
            outcome.header = Error.IsRefresh ? LS(IDS_DIAGNOSIS_CURRENT)
                                             : ParseForParameters(LS(IDS_DIAGNOSIS_LOGGED),
                                                                  {Error.ManufacturerName});
        } else {
            line = 7;
            // The file supplies only the date here; the text itself comes from Error.Diagnosis.
            const SYSTEMTIME obtained = file_modified(Filename);
            outcome.header =
                ParseForParameters(LS(IDS_DIAGNOSIS_OBTAINED_ON), {general_date(obtained)});
            line = 8;
            // A difference of 1 adds nothing; from 2 on the header gains the warning.
            if (calendar_days_between(obtained, local_now()) > 1)
                outcome.header += LS(IDS_DIAGNOSIS_MAY_HAVE_CHANGED);
            line = 9;
            body = Error.Diagnosis;
        }
        line = 10;
        // Worked out before the reading, because a reply that reports an article gets this path as
        // the target of its action.
        outcome.article_file = GetReportFilename(error_signature(Error));
        // The members are filled by position, and the first three are all strings, so swapping two
        // of them would still compile.
        const diagnosis_reply_context context{
            outcome.article_file, Error.NotificationURL, state.ContactEmailAddress,
            text::is_exactly_true(application_setting_text(Error.RootKey, L"OfferRetry")),
            EncodeString};
        // The reference points into outcome.reply and holds only as long as that reply is not
        // replaced.
        const diagnosis_reply& reply = outcome.reply.emplace(read_diagnosis_reply(body, context));
        // The reader counts a note only when retry is offered; two "action:Retry" lines give two
        // paragraphs.
        for (int note = 0; note < reply.retry_notes; ++note)
            outcome.header += L"\r\n\r\n" + LS(IDS_RETRY_RECOMMENDED);
        line = 11;
        // A stored diagnosis is not written again, which would renew the file date that the header
        // is built from. An empty Filename also means that the session was found present above, so
        // it can be dereferenced here.
        if (reply.complete && Filename.empty()) {
            write_stored_diagnosis(outcome.article_file, body);
            // The site answers again: what was kept for it goes now, after this reply.
            send_kept_reports(Error, *state.DiagnosisSession);
        }
        return outcome;
    });
}

// Either flag alone is enough to yield the empty name that makes exchange_diagnosis ask the site.
// Otherwise the path is returned without a look at whether the file exists.
std::wstring diagnosis_filename(const ErrorRecord& Error) {
    return Error.NewDiagnosis || Error.IsRefresh ? std::wstring()
                                                 : GetReportFilename(error_signature(Error));
}

} // namespace tarquel
