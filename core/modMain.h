#pragma once
// Library-wide state, kept for as long as the library is loaded. A host may use the library from
// several apartments at once, so every value here is read and written under its lock; each call
// keeps what it works on (its diagnosis request) for itself.
#include "core/diagnosis_request.h"
#include "winservices/guarded.h"
#include "winservices/registry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
    // The shared Registry object. Its operations open, use and close a key each time, so several
    // apartments share it.
    Registry& registry() noexcept { return registry_; }

    // The diagnosis session of the report most recently captured; none until an error is handled
    // with a diagnosis site configured. The entry puts its own in place and keeps a copy for its
    // dialogs; a nested entry puts the outer one's back when it ends.
    guarded<std::shared_ptr<diagnosis_session>> DiagnosisSession;

    // The user's contact details as last stored under HKEY_CURRENT_USER.
    guarded<std::wstring> ContactFullName;
    guarded<std::wstring> ContactEmailAddress;
    guarded<std::wstring> ContactNotes;

    // The proxy settings the next diagnosis attempt uses; loaded when the proxy dialog opens.
    guarded<proxy_choice> ProxyChoice;

  private:
    Registry registry_;
};

// The state, made on first use (by one thread, when several ask at once). Raises out of memory
// when it cannot be made.
MainModule& modMain();

// The diagnosis session a window posts: the one its maker handed it (the entry hands its own
// call's, none when no site is configured), or, until one is handed, the library-wide one at the
// time it is asked for, as for a window made outside an entry.
class posted_session {
  public:
    void hand(std::shared_ptr<diagnosis_session> session) { handed_ = std::move(session); }
    // Raises out of memory when the state cannot be made.
    std::shared_ptr<diagnosis_session> get() const {
        return handed_ ? *handed_ : modMain().DiagnosisSession.get();
    }

  private:
    std::optional<std::shared_ptr<diagnosis_session>> handed_;
};

// Releases the state (its WinINet handles and registry keys with it) while the library may still
// be unloaded safely: never from DllMain, and only when no call of the library runs. The next use
// makes it afresh.
void release_modMain() noexcept;

} // namespace tarquel
