#pragma once
// The request of one error report to the producer's diagnosis site, as one value: its form items
// 1 to 22 in order, and the HTTP client that sends it. Each entry makes its own, so that a call
// posts its own items whatever other calls (nested, or in other apartments) do meanwhile.
#include "transport/HTTPTransfer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarquel {

// Items 9 to 14: what the report build found, and the report itself.
struct report_request_items {
    std::wstring DLLVersions;
    std::wstring OS_Name;
    std::wstring OS_Version; // major, ".", minor
    std::wstring OS_Build;   // decimal
    std::wstring UserLoginName;
    std::wstring XML;
};

// Items 15 to 22: the user's details and the proxy choice of the first attempt. Retries post the
// same values again.
struct sender_request_items {
    std::wstring UserFullName;
    std::wstring UserEmailAddress;
    std::wstring UserNotes;
    std::wstring ProxyServer;
    std::int32_t ProxyPort = 0;
    bool UseProxy = false;
    bool CustomProxySettings = false;
    bool IsRefresh = false;
};

struct diagnosis_request {
    // Items 1 to 8, from the error as the entry captured it.
    std::wstring ProjectName;
    std::wstring ProjectVersion;
    std::wstring Module;
    std::wstring Routine;
    std::int32_t LineNumber = 0;
    std::int32_t ErrorNumber = 0;
    std::wstring ErrorDescription;
    std::wstring Context;
    // None until the report is built.
    std::optional<report_request_items> report;
    // None until the first attempt of the exchange.
    std::optional<sender_request_items> sender;
    // The language of the user's dialogs, told to the site beside the items (Accept-Language) so
    // that it can answer in it; no item of the request.
    std::string_view language = "en";

    // The items present, each "name:value", in the order 1 to 22. Raises out of memory.
    std::vector<std::wstring> PostItems() const;
};

// The diagnosis session of one report: its request, and the HTTP client whose settings (proxy,
// time-out) and LastError are those of its last attempt.
struct diagnosis_session {
    diagnosis_request request;
    HTTPTransfer transfer;
};

} // namespace tarquel
