/*
 * Builds the command line that opens an address from a registered command. The registered text is
 * split into program and arguments, then the address replaces the placeholders in the arguments;
 * unusable input yields nullopt.
 */
#include "winservices/open_command.h"

namespace tarquel {

namespace {

bool blank(wchar_t c) noexcept { return c == L' ' || c == L'\t'; }

// The address is inserted unescaped, perhaps where the command has no quotes, so a blank, quote or
// control character could split it.
bool one_argument(std::wstring_view address) noexcept {
    if (address.empty())
        return false;
    for (const wchar_t c : address)
        if (c <= L' ' || c == L'"' || c == 0x7F)
            return false;
    return true;
}

} // namespace

std::optional<open_command> open_command_for(std::wstring_view registered,
                                             std::wstring_view address) {
    if (registered.size() > open_command_limit || !one_argument(address))
        return std::nullopt;
    std::size_t at = 0;
    while (at < registered.size() && blank(registered[at]))
        ++at;
    open_command command;
    if (at < registered.size() && registered[at] == L'"') {
        const std::size_t close = registered.find(L'"', at + 1);
        if (close == std::wstring_view::npos)
            return std::nullopt;
        command.program = registered.substr(at + 1, close - at - 1);
        at = close + 1;
    } else {
        // Empty or all-blank text leaves an empty program, refused below.
        const std::size_t end = registered.find_first_of(L" \t", at);
        command.program = registered.substr(at, end == std::wstring_view::npos ? end : end - at);
        at = end == std::wstring_view::npos ? registered.size() : end;
    }
    if (command.program.empty() || command.program.find(L'%') != std::wstring::npos)
        return std::nullopt;
    std::wstring arguments;
    bool taken = false;
    // The arguments keep their leading blank: `"C:\v.exe" -n %1` with `a:b` becomes `"C:\v.exe" -n
    // a:b`.
    for (; at < registered.size(); ++at) {
        const wchar_t c = registered[at];
        if (c != L'%' || at + 1 == registered.size()) {
            arguments += c;
            continue;
        }
        // Unknown placeholders such as %2 vanish whole; a % ending the text was kept above.
        const wchar_t placeholder = registered[++at];
        if (placeholder == L'1' || placeholder == L'L' || placeholder == L'l') {
            arguments += address;
            taken = true;
        } else if (placeholder == L'%') {
            arguments += L'%';
        }
    }
    // Without a placeholder, `v.exe` becomes `"v.exe" "a:b"`.
    if (!taken)
        arguments += L" \"" + std::wstring(address) + L"\"";
    command.command_line = L"\"" + command.program + L"\"" + arguments;
    return command;
}

} // namespace tarquel
