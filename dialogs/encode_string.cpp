/*
 * Turns wide text into ANSI bytes, then applies the form-value encoding to them.
 */
#include "dialogs/encode_string.h"

#include "transport/form_encoding.h"
#include "winservices/ansi.h"

namespace tarquel {

std::wstring EncodeString(const std::wstring& Source) { return encode_form_value(to_ansi(Source)); }

} // namespace tarquel
