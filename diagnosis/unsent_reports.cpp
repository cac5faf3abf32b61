#include "diagnosis/unsent_reports.h"

#include "core/application_settings.h"
#include "core/report_folder.h"
#include "core/stored_diagnosis.h"
#include "core/unsent_folder.h"
#include "diagnosis/diagnosis_exchange.h"
#include "diagnosis/diagnosis_reply.h"
#include "transport/Transfer.h"
#include "transport/form_encoding.h"
#include "winservices/ansi.h"
#include "winservices/text_helpers.h"

#include <algorithm>

namespace tarquel {

namespace {

constexpr wchar_t any_success[] = L"2*";

bool keeps_unsent_reports(const std::wstring& RootKey) {
    return text::lower_case(application_setting_text(RootKey, L"KeepUnsentReports")) != L"false";
}

// The body that a transfer posts for `items`.
std::string posted_body(const std::vector<std::wstring>& items) {
    return to_ansi(form_body(items, EncodeString));
}

// Posts one kept request within `limit_ms`; true when the site answered with a success status
// and a complete reply, which is then the stored diagnosis of the request's signature.
bool deliver(const unsent_request& request, const HTTPTransfer& session, std::uint64_t limit_ms,
             const std::wstring& data_folder) {
    Transfer transfer;
    transfer.CustomProxySettings = session.CustomProxySettings();
    transfer.UseProxy = session.UseProxy();
    transfer.ProxyServer = session.ProxyServer();
    transfer.ProxyPort = session.ProxyPort();
    transfer.TimeOut = session.TimeOut();
    transfer.body_limit = diagnosis_reply_limit;
    transfer.request_limit_ms = limit_ms;
    transfer.prepared_body = request.body;
    transfer.InitializeSession();
    transfer.RequestMethod = request_method::post;
    const bool fetched = transfer.GetURL(request.address, 0, any_success);
    transfer.TerminateSession();
    if (!fetched || transfer.body_too_long)
        return false;
    const std::wstring& reply = std::get<std::wstring>(transfer.Buffer);
    diagnosis_reply_context context;
    context.encode = EncodeString;
    if (!read_diagnosis_reply(reply, context).complete)
        return false;
    try {
        write_stored_diagnosis(GetReportFilename(request.signature, data_folder), reply);
    } catch (...) {
        // The site has the report; a stored diagnosis that cannot be written (the trap has
        // reported why) is asked for again when the error next occurs.
    }
    return true;
}

} // namespace

void keep_unsent_report(const ErrorRecord& Error, const std::wstring& Filename,
                        const diagnosis_session* Session) noexcept {
    try {
        if (!Filename.empty() || !Session || Error.WebHelpURL.empty() ||
            !keeps_unsent_reports(Error.RootKey))
            return;
        unsent_request request;
        request.address = Error.WebHelpURL;
        request.signature = error_signature(Error);
        // To the millisecond, as the file keeps it.
        const std::uint64_t tick = ticks_per_second / 1000;
        request.kept_at = file_time_now() / tick * tick;
        request.body = posted_body(Session->request.PostItems());
        keep_request(request);
    } catch (...) {
        // A setting that could not be read (its trap has reported why) or memory that ran out:
        // the request is lost, as it was before requests were kept.
    }
}

void diagnose_unattended(ErrorRecord& Error, diagnosis_session& Session) {
    const std::wstring filename = diagnosis_filename(Error);
    if (!exchange_diagnosis(Error, filename, &Session).diagnosed())
        keep_unsent_report(Error, filename, &Session);
}

void send_kept_reports(const ErrorRecord& Error, HTTPTransfer& session,
                       const std::wstring& data_folder) noexcept {
    try {
        const ULONGLONG started = ::GetTickCount64();
        const std::wstring folder = unsent_folder(data_folder);
        // Mostly nothing is kept: then whatever the setting says, there is nothing to do.
        if (!holds_files(folder) || !keeps_unsent_reports(Error.RootKey))
            return;
        // The body just delivered, encoded only when a kept request may have to be matched with it.
        std::vector<std::string> delivered;
        std::size_t posted = 0;
        for (const kept_request_found& kept : tidy_kept_requests(folder)) {
            if (kept.address != Error.WebHelpURL)
                continue;
            const std::uint64_t elapsed = ::GetTickCount64() - started;
            if (!kept_delivery_budget.allows(posted, elapsed))
                break;
            std::optional<claimed_request> claim = claimed_request::claim(folder, kept.name);
            // The claim read the file again: what it holds now, and only that, is checked and
            // posted (the file may have been rewritten since the folder was listed). A request
            // for another site is put back as the claim goes.
            if (!claim || claim->request().address != Error.WebHelpURL)
                continue;
            const std::string& body = claim->request().body;
            if (delivered.empty())
                delivered.push_back(posted_body(session.PostItems()));
            if (std::find(delivered.begin(), delivered.end(), body) != delivered.end()) {
                claim->remove();
                write_unsent_note(kept.name, "removed: its request was delivered already");
                continue;
            }
            ++posted;
            if (deliver(claim->request(), session, kept_delivery_budget.left(elapsed),
                        data_folder)) {
                delivered.push_back(body);
                claim->remove();
            }
        }
    } catch (...) {
        // A setting that could not be read or memory that ran out: what is kept stays for the
        // next exchange.
    }
}

} // namespace tarquel
