/*
 * Converts wide text to ANSI, then percent-escapes the bytes.
 */
#include "transport/form_encoding.h"

#include "winservices/ansi.h"

namespace tarquel {

std::wstring EncodeString(std::wstring_view Source) { return encode_form_value(to_ansi(Source)); }

} // namespace tarquel
