/*
 * Carries out one-call fetches by driving a single Transfer object. Each fetch runs inside the
 * error trap and goes through the same steps: open the session, request the URL, take the body out
 * of the buffer, and let finish set LastError and close the session. Proxy settings are passed to
 * the Transfer as soon as they are set, while the time-out is handed over when a session opens.
 */
#include "transport/HTTPTransfer.h"

#include "winservices/automation.h"
#include "winservices/error_trap.h"
#include "winservices/runtime_error.h"

namespace tarquel {

namespace {

constexpr wchar_t module_name[] = L"HTTPTransfer";
constexpr wchar_t any_success[] = L"2*";

} // namespace

// The Transfer lives as long as this object, and the class can be neither copied nor moved, so the
// accessors may use t without a null check.
HTTPTransfer::HTTPTransfer() : t(std::make_unique<Transfer>()) {}

HTTPTransfer::~HTTPTransfer() = default;

void HTTPTransfer::ProxyPort(std::int32_t value) {
    mProxyPort = value;
    t->ProxyPort = value;
}

void HTTPTransfer::ProxyServer(const std::wstring& value) {
    mProxyServer = value;
    t->ProxyServer = value;
}

void HTTPTransfer::UseProxy(bool value) {
    mUseProxy = value;
    t->UseProxy = value;
}

void HTTPTransfer::CustomProxySettings(bool value) {
    mCustomProxySettings = value;
    t->CustomProxySettings = value;
}

void HTTPTransfer::Reset() {
    with_error_trap(module_name, L"Reset", [&](trap_line& line) {
        line.mark();
        t->Reset();
    });
}

void HTTPTransfer::OpenSession() {
    // The time-out setter changes only this object's member, so the value must be copied here
    // before the session is initialized.
    t->TimeOut = mTimeOut;
    t->InitializeSession();
}

void HTTPTransfer::CloseSession() { t->TerminateSession(); }

void HTTPTransfer::choose_verb() {
    // Decided anew for each fetch that calls it, because the caller may have added or removed
    // items since the last one.
    t->RequestMethod = t->PostItems.empty() ? request_method::get : request_method::post;
}

// A status code of -1 means there is no status to show, so the text stands alone; otherwise the
// two are joined, as in "404 Not Found". LastError is filled before the session is closed.
void HTTPTransfer::finish(bool fetched) {
    if (fetched)
        LastError.clear();
    else if (t->StatusCode != -1)
        LastError = std::to_wstring(t->StatusCode) + L" " + t->StatusText;
    else
        LastError = t->StatusText;
    CloseSession();
    mark_step(t->trace, L"session closed");
}

std::optional<std::vector<std::uint8_t>> HTTPTransfer::GetURLAsBytes(const std::wstring& URL) {
    return with_error_trap(module_name, L"GetURLAsBytes", [&](trap_line& line) {
        line.mark();
        OpenSession();
        line.mark();
        // The 1 asks for the body as bytes and the 0 in GetURLAsString for text. It must match the
        // type taken from Buffer below, as std::get throws when the variant holds the other one.
        const bool fetched = t->GetURL(URL, 1, any_success);
        line.mark();
        std::optional<std::vector<std::uint8_t>> body;
        if (fetched)
            body = std::get<std::vector<std::uint8_t>>(std::move(t->Buffer));
        finish(fetched);
        return body;
    });
}

std::wstring HTTPTransfer::GetURLAsString(const std::wstring& URL) {
    return with_error_trap(module_name, L"GetURLAsString", [&](trap_line& line) {
        line.mark();
        OpenSession();
        line.mark();
        choose_verb();
        line.mark();
        const bool fetched = t->GetURL(URL, 0, any_success);
        line.mark();
        std::wstring body;
        if (fetched)
            body = std::get<std::wstring>(std::move(t->Buffer));
        finish(fetched);
        return body;
    });
}

bool HTTPTransfer::GetURLAsFile(const std::wstring& URL, bool, const std::wstring& LocalFileName) {
    return with_error_trap(module_name, L"GetURLAsFile", [&](trap_line& line) {
        line.mark();
        OpenSession();
        line.mark();
        choose_verb();
        line.mark();
        // The body goes to the file, so there is no buffer to take over and the outcome alone is
        // returned.
        const bool fetched = t->GetURLToFile(URL, LocalFileName, any_success);
        line.mark();
        finish(fetched);
        return fetched;
    });
}

} // namespace tarquel
