#pragma once
// The library's HTTP client over WinINet: one request at a time, GET or form POST, the body kept
// in memory or written to a file.
#include "winservices/unique_handle.h"

#include <oaidl.h>

#include <cstdint>
#include <string>

namespace tarquel {

class Transfer {
  public:
    Transfer();

    std::int32_t StatusCode = 0;
    std::wstring StatusText;
    std::int32_t RequestMethod = 0; // 1 GET, 2 POST, 3 PUT
    bool CustomProxySettings = false;
    bool UseProxy = false;
    std::wstring ProxyServer;
    std::int32_t ProxyPort = 0;

    // The items of the form body; assignable, so it may be a caller's own collection.
    IDispatch* PostItems() const noexcept { return PostItems_.get(); }
    void PostItems(IDispatch* items) { PostItems_ = items; }

    // A new empty item collection and the verb back to GET.
    void Reset();

  private:
    com_ptr<IDispatch> PostItems_;
};

} // namespace tarquel
