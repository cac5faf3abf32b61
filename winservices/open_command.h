#pragma once
// The command line that opens one address with the "open" command a scheme's handler has
// registered, such as "C:\Program Files\Browser\browser.exe" --single-argument %1: the program
// comes from the registration alone and the address only ever stands where a placeholder is, so
// that nothing in it can choose the program or add an argument.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarquel {

// The longest registered command that is read, in characters.
inline constexpr std::size_t open_command_limit = 2048;

struct open_command {
    std::wstring program;      // as registered: a full path, or a bare name to be looked up
    std::wstring command_line; // the program in double quotes, then the arguments
};

// The command that opens `address` with `registered`. The program is the first piece, in double
// quotes or up to the first blank. In the rest, "%1", "%L" and "%l" stand for the address and
// "%%" for "%"; "%*" and every other placeholder stand for nothing. An address that no
// placeholder takes is added in double quotes as the last argument. Nothing when the command has
// no program, an unclosed quote around it or a "%" in it (a variable left unexpanded), when it is
// longer than open_command_limit, or when
// `address` is empty or holds a blank, a double quote or a control character (it would be more
// than one argument). Never throws but for want of memory.
std::optional<open_command> open_command_for(std::wstring_view registered,
                                             std::wstring_view address);

} // namespace tarquel
