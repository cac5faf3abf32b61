#pragma once
// The user's proxy choice as stored under HKEY_CURRENT_USER: "CustomSettings" and "UseProxy"
// ("True" or "False"), "ProxyServer" and "ProxyPort". Registry failures are not reported:
// missing values read as the defaults, a failed write leaves the old value.
#include "core/modMain.h"

namespace tarquel {

// The stored choice; only the exact word "True" counts as true, the port as stored_proxy_port.
proxy_choice load_proxy_choice();

// Writes the four values in the order above.
void store_proxy_choice(const proxy_choice& choice);

} // namespace tarquel
