/*
 * Cuts a command line after its closing quote or, unquoted, before its first blank, and rejoins
 * the parts without the quotes.
 */
#include "core/command_line.h"

#include <algorithm>

namespace tarquel {

std::wstring split_command_line(std::wstring_view line, std::wstring& program,
                                std::wstring& arguments) {
    line = line.substr(0, line.find(L'\0'));
    std::wstring_view rest;
    if (!line.empty() && line.front() == L'"') {
        const std::size_t close = line.find(L'"', 1);
        // For "a b" /x the closing quote is at 4, so 3 characters are taken; an unclosed quote
        // makes everything after it the program.
        program.assign(line.substr(1, close == std::wstring_view::npos ? line.npos : close - 1));
        rest = close == std::wstring_view::npos ? std::wstring_view{} : line.substr(close + 1);
    } else {
        const std::size_t blank = line.find(L' ');
        program.assign(line.substr(0, blank));
        rest = blank == std::wstring_view::npos ? std::wstring_view{} : line.substr(blank);
    }
    // A rest that is empty or all blanks finds npos, which min turns into its size.
    rest.remove_prefix(std::min(rest.find_first_not_of(L' '), rest.size()));
    arguments.assign(rest.empty() ? L"" : L" ");
    arguments.append(rest);
    return program + arguments;
}

} // namespace tarquel
