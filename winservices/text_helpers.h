#pragma once
// Text operations shared by the dialogs, the report and the request items. Positions and counts
// are 16-bit as the stored formats were designed for; beyond them the operations raise the
// overflow error rather than return a cut result.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarquel::text {

// Piece number `index` (counting from 1; 1 or less gives the first) of `text` cut at `delimiter`;
// empty when the text has fewer pieces. Raises overflow for a piece of more than 32,766
// characters before a delimiter.
std::wstring field(std::wstring_view text, std::wstring_view delimiter, std::int16_t index);

// Replaces `pieces` with the pieces of `text` before its first empty piece; leaves `pieces` as it
// is when the first piece is empty. Raises overflow beyond 32,766 pieces or the limit of field.
void split(std::wstring_view text, std::wstring_view delimiter, std::vector<std::wstring>& pieces);

// `text` with each "%n%" replaced by values[n - 1], or by nothing when there is no such value.
// A pair enclosing no number of at least 1 stays as written. Raises overflow when a "%" lies
// beyond the first 32,767 characters of the text still to be scanned.
std::wstring parse_for_parameters(std::wstring_view text, const std::vector<std::wstring>& values);

// The item "name:value" of a request's form, which tag_class and tag_field read back.
std::wstring form_item(std::wstring_view name, std::wstring_view value);

// The name before the first ":" of an item, "Unknown" when it has none.
std::wstring tag_class(std::wstring_view item);

// The value after the first ":" of an item, the whole item when it has none.
std::wstring tag_field(std::wstring_view item);

// `text` without the blanks (spaces only) at its start and end.
std::wstring_view trim_blanks(std::wstring_view text) noexcept;

// `text` in lower case, character by character (as std::towlower has it: in the C locale, in
// which the library runs unless its host chooses another, only A to Z change).
std::wstring lower_case(std::wstring_view text);

// The two readings of a setting's "True", which differ on purpose and must stay apart:
// The settings of the error's record, the proxy and the diagnosis exchange are on for exactly
// "True", as the library itself writes them.
bool is_exactly_true(std::wstring_view text) noexcept;
// The error dialog's switches are on for "1" or "true" in any case (A to Z), which installers
// and administrators write as often as "True".
bool is_one_or_true(std::wstring_view text) noexcept;

// `folder` ending with one "\": a backslash is added when it has none (an empty folder becomes
// "\").
std::wstring with_trailing_backslash(std::wstring folder);

} // namespace tarquel::text
