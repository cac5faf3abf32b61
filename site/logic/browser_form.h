#pragma once
// Form bodies and query strings as browsers write them (application/x-www-form-urlencoded): pairs
// joined by "&", "+" for a blank, "%XX" for other bytes. Unlike the library's strict form
// (form_decoding.h) it refuses nothing, as browsers' own readers do: a pair without "=" is a name
// with an empty value, empty pairs are skipped, and a "%" without two hexadecimal digits stands
// for itself.
#include "site/logic/form_decoding.h"

namespace tarquel::site {

// The pairs of `text` in order, names and values decoded to the bytes sent.
std::vector<form_field> decode_browser_form(std::string_view text);

} // namespace tarquel::site
