#pragma once
// Library-wide state, kept for as long as the library is loaded.
#include "transport/HTTPTransfer.h"
#include "winservices/registry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarquel {

// How the library reaches the producer's site. The start values mean the system's settings.
struct proxy_choice {
    bool CustomSettings = false; // false: the system's internet settings
    bool UseProxy = false;       // with custom settings: through ProxyServer, or direct
    std::wstring ProxyServer;
    std::int32_t ProxyPort = 0;
};

class MainModule {
  public:
    // The shared Registry object, created on first use.
    Registry& registry();

    // The request of the current report to the producer's diagnosis site; none until an error
    // is handled with a diagnosis site configured.
    std::unique_ptr<HTTPTransfer> DiagnosisSession;

    // The user's contact details as last stored under HKEY_CURRENT_USER.
    std::wstring ContactFullName;
    std::wstring ContactEmailAddress;
    std::wstring ContactNotes;

    // The proxy settings the next diagnosis attempt uses; loaded when the proxy dialog opens.
    proxy_choice ProxyChoice;

  private:
    std::unique_ptr<Registry> registry_;
};

// The state, made on first use. Raises out of memory when it cannot be made.
MainModule& modMain();

// Releases the state (its WinINet handles and registry keys with it) while the library may still
// be unloaded safely: never from DllMain. The next use makes it afresh.
void release_modMain() noexcept;

} // namespace tarquel
