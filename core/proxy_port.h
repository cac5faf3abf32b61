#pragma once
// The proxy port as text: what the registry holds and what the user typed.
#include <cstdint>
#include <string_view>

namespace tarquel {

// The port a stored "ProxyPort" text stands for: its leading number (blanks skipped, a fraction
// rounded half to even); 80 when that is 0, missing, not a number or beyond 32 bits.
std::int32_t stored_proxy_port(std::wstring_view text);

// The port typed into the proxy dialog: the whole text, blanks around it allowed, as a number
// rounded half to even; 80 when the text is not a number (empty, a lone "-") or beyond 32 bits,
// as loading would read it.
std::int32_t typed_proxy_port(std::wstring_view text);

} // namespace tarquel
