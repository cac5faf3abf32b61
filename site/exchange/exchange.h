#pragma once
// The exchange with the library: a report posted as a form body is recorded as one incident and
// answered in the reply grammar, and a notification request names an incident and an address.
#include "site/exchange/http_answer.h"
#include "site/logic/rate_limit.h"
#include "site/store/store.h"

#include <string_view>

namespace tarquel::site {

// Records the report in `body` and answers with the diagnosis of its signature, only after the
// incident is committed, its article in the language `accept_language` (the request's
// Accept-Language, "" when it sent none) asks for when staff wrote one in it, else in the
// signature's default language. 400 with the reason for a body that is no report; 503 when the
// store fails (nothing is kept then).
http_answer answer_report(store& db, std::string_view body, const std::string& address,
                          const std::string& now, std::string_view accept_language = {});

// The notification request in `query` (IncidentID and emailaddress, escaped as the library
// escapes them) from the client at `address`: recorded against the incident's signature,
// answered with a short page. Each request counts against the client's `limit` (the one its
// reports meet): 429 beyond it. 400 for a malformed query or address, 404 for an unknown
// incident, 503 when the store fails.
http_answer answer_notification_request(store& db, event_limit& limit, std::string_view query,
                                        const std::string& address, const std::string& now);

} // namespace tarquel::site
