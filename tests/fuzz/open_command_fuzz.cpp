// A scheme's registered "open" command and an address: the input is the command, a zero byte and
// the address. Whatever comes out starts with the program in double quotes, names a program
// without "%", and holds the address where the command's placeholders stood or as the last
// argument; the address is never part of the program.
#include "tests/fuzz/fuzz_input.h"
#include "winservices/open_command.h"

namespace {

using tarquel::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto texts = tarquel::fuzz::parts(data, size, 2);
    const std::wstring registered = tarquel::fuzz::utf16_text(texts[0]);
    const std::wstring address = texts.size() > 1 ? tarquel::fuzz::utf16_text(texts[1]) : L"";
    const std::optional<tarquel::open_command> command =
        tarquel::open_command_for(registered, address);
    if (!command)
        return 0;
    check(registered.size() <= tarquel::open_command_limit, "only a command within the limit");
    check(!command->program.empty(), "a program");
    check(command->program.find(L'%') == std::wstring::npos, "no variable in the program");
    check(registered.find(command->program) != std::wstring::npos, "the program as registered");
    const std::wstring quoted = L"\"" + command->program + L"\"";
    check(command->command_line.rfind(quoted, 0) == 0, "the program first, in quotes");
    check(command->command_line.find(address, quoted.size()) != std::wstring::npos,
          "the address among the arguments");
    for (const wchar_t c : address)
        check(c > L' ' && c != L'"' && c != 0x7F, "an address of one argument");
    return 0;
}
