#pragma once
// The procedures of the library-wide state that run the proxy dialog. They load and store
// modMain().ProxyChoice; a registry failure is not reported (see core/proxy_store.h), any other
// failure goes to the standard procedure error trap.
#include "diagnosis/frmProxySettings.h"

namespace tarquel {

// Runs the proxy dialog modally over `owner`: loads the stored choice, and stores the dialog's
// values when the user leaves with OK.
void ShowProxySettings(HWND owner = nullptr);

// Loads ProxyChoice from the registry and shows it in `Dialog`, a loaded proxy dialog.
void LoadProxySettings(frmProxySettings& Dialog);

// Takes ProxyChoice from `Dialog` and stores it. A port text that is not a whole number is
// taken as 80, as loading would read it.
void SaveProxySettings(frmProxySettings& Dialog);

} // namespace tarquel
