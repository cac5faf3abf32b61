#pragma once
// The error trap's message with its line number read out: the number is the source line of a
// step, so a test compares the rest of the text exactly and says of the number only what it
// knows (the line it marked itself, or that a library step was named at all).
#include <cwctype>
#include <string>
#include <string_view>

namespace tarquel::test {

struct trap_message {
    std::wstring text; // the message with "Line Number: N" where the number stood
    int line = -1;     // the number; -1 when the message names none
};

inline trap_message read_trap_message(const std::wstring& shown) {
    constexpr std::wstring_view label = L"\r\nLine Number: ";
    const std::size_t at = shown.find(label);
    if (at == std::wstring::npos)
        return {shown};
    const std::size_t digits = at + label.size();
    std::size_t end = digits; // nine digits at most, which an int holds; more fail the text
    while (end < shown.size() && end - digits < 9 && std::iswdigit(shown[end]))
        ++end;
    if (end == digits)
        return {shown};
    return {shown.substr(0, digits) + L"N" + shown.substr(end),
            std::stoi(shown.substr(digits, end - digits))};
}

} // namespace tarquel::test
