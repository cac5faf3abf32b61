#pragma once
// The HTTP client interface that the rest of the library uses: one-call fetches of a URL as
// bytes, text or a file, with the proxy and time-out settings of the caller and a one-line
// description of the last failure in LastError.
#include "transport/Transfer.h"

#include <cstdint>
#include <memory>
#include <string>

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
    void TimeOut(std::int32_t value) noexcept { mTimeOut = value; }
    std::int32_t TimeOut() const noexcept { return mTimeOut; }

    // The form items of the transfer: adding to this collection adds to the next request.
    IDispatch* PostItems() const noexcept { return t->PostItems(); }
    void Reset();

  private:
    std::unique_ptr<Transfer> t;
    std::int32_t mTimeOut = 0;
    bool mCustomProxySettings = false;
    bool mUseProxy = false;
    std::wstring mProxyServer;
    std::int32_t mProxyPort = 0;
};

} // namespace tarquel
