#pragma once
// The HTTP client interface that the rest of the library uses: one-call fetches of a URL as
// bytes, text or a file, with the proxy and time-out settings of the caller and a one-line
// description of the last failure in LastError.
#include "transport/Transfer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarquel {

class HTTPTransfer {
  public:
    HTTPTransfer();
    ~HTTPTransfer();

    std::wstring UserName;
    std::wstring Password;
    std::wstring LastError;

    void ProxyPort(std::int32_t value);
    std::int32_t ProxyPort() const noexcept { return mProxyPort; }
    void ProxyServer(const std::wstring& value);
    const std::wstring& ProxyServer() const noexcept { return mProxyServer; }
    void UseProxy(bool value);
    bool UseProxy() const noexcept { return mUseProxy; }
    void CustomProxySettings(bool value);
    bool CustomProxySettings() const noexcept { return mCustomProxySettings; }
    // Seconds that connecting, sending and each wait for the answer may take (0: the platform's
    // own limits), so that a silent server cannot hold the application.
    void TimeOut(std::int32_t value) noexcept { mTimeOut = value; }
    std::int32_t TimeOut() const noexcept { return mTimeOut; }

    // The three fetches accept any 2xx status. An unsuccessful status or a failed connection
    // returns the empty result and describes the failure in LastError; an unexpected error
    // (the session cannot be opened) goes to the standard error trap and leaves LastError alone.

    // GET, whatever PostItems holds; the body's bytes, or nothing.
    std::optional<std::vector<std::uint8_t>> GetURLAsBytes(const std::wstring& URL);
    // POST of PostItems when it holds items, GET otherwise; the body as text, or empty.
    std::wstring GetURLAsString(const std::wstring& URL);
    // As GetURLAsString with the body written to `LocalFileName`; `BinaryFile` is not used,
    // the file always receives the body's bytes.
    bool GetURLAsFile(const std::wstring& URL, bool BinaryFile, const std::wstring& LocalFileName);

    // Bytes of body that GetURLAsString and GetURLAsBytes read at most (0: any length). A longer
    // body is not read on: the fetch gives an empty result with LastError empty and
    // body_too_long() true.
    void body_limit(std::uint32_t bytes) noexcept { t->body_limit = bytes; }
    bool body_too_long() const noexcept { return t->body_too_long; }
    // The language tag a POST names in its Accept-Language header; none when empty.
    void accept_language(std::string_view tag) { t->accept_language = tag; }

    // The form items of the transfer: adding to this collection adds to the next request.
    std::vector<std::wstring>& PostItems() noexcept { return t->PostItems; }
    void Reset();
    // Told of the fetches' steps as they end, and of the steps of whoever uses this client for a
    // longer exchange; none unless set.
    void trace(step_trace* listener) noexcept { t->trace = listener; }
    step_trace* trace() const noexcept { return t->trace; }

    // The variables in declaration order, for the variable dump. The password is never written:
    // its element always shows an empty text.
    template <typename Writer> void list_variables(Writer& v) const {
        v.external(L"t");
        v(L"UserName", UserName);
        v(L"Password", std::wstring());
        v(L"mTimeOut", mTimeOut);
        v(L"mCustomProxySettings", mCustomProxySettings);
        v(L"mUseProxy", mUseProxy);
        v(L"mProxyServer", mProxyServer);
        v(L"mProxyPort", mProxyPort);
        v(L"LastError", LastError);
    }

  private:
    void OpenSession();
    void CloseSession();
    // Verb for a fetch that posts the form items when there are any.
    void choose_verb();
    // LastError after the fetch, and the session closed.
    void finish(bool fetched);

    std::unique_ptr<Transfer> t;
    std::int32_t mTimeOut = 0;
    bool mCustomProxySettings = false;
    bool mUseProxy = false;
    std::wstring mProxyServer;
    std::int32_t mProxyPort = 0;
};

} // namespace tarquel
