#include "transport/HTTPTransfer.h"

namespace tarquel {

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

void HTTPTransfer::Reset() { t->Reset(); }

} // namespace tarquel
