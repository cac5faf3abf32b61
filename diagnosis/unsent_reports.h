#pragma once
// Reports whose diagnosis request did not reach the producer's site are kept and sent later: the
// request of an exchange that nobody will try again is kept in the user's folder of unsent
// requests, and the next exchange with the same site that succeeds sends what is kept for it,
// within a budget of requests and time. The application's "KeepUnsentReports" "False" (any
// case) keeps nothing and sends nothing.
#include "core/diagnosis_request.h"
#include "core/error_record.h"
#include "transport/HTTPTransfer.h"

#include <string>

namespace tarquel {

// Keeps the request of the report, `Session`, after a fresh exchange (`Filename` empty) that
// ended without a diagnosis when nobody will try it again. Does nothing without a prepared
// request. Never raises.
void keep_unsent_report(const ErrorRecord& Error, const std::wstring& Filename,
                        const diagnosis_session* Session) noexcept;

// The exchange of a call that nobody watches: one attempt with `Session`, whose request is kept
// when it brings no diagnosis. Failures as exchange_diagnosis's.
void diagnose_unattended(ErrorRecord& Error, diagnosis_session& Session);

// After a fresh exchange with Error.WebHelpURL has brought its diagnosis: posts the requests kept
// for that address, oldest first, with the proxy choice and time-out of `session`, at most as many
// and as long as kept_delivery_budget allows. A request answered with a success status and a
// complete reply goes, and the reply becomes the stored diagnosis of its signature; any other
// stays as it was. A kept request with the body just delivered goes unsent. `data_folder` is
// library_data_folder()'s answer for the exchange. Never raises.
void send_kept_reports(const ErrorRecord& Error, HTTPTransfer& session,
                       const std::wstring& data_folder) noexcept;

} // namespace tarquel
