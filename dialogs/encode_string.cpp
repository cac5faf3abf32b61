#include "dialogs/encode_string.h"

#include "winservices/ansi.h"

namespace tarquel {

// Every character of the result is plain ASCII, so the way back cannot change it.
std::wstring EncodeString(const std::wstring& Source) {
    return from_ansi(text::encode_string(to_ansi(Source)));
}

} // namespace tarquel
