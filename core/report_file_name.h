#pragma once
// The name of the file that keeps the stored diagnosis of one error signature.
#include <string>
#include <string_view>

namespace tarquel {

// `Id` + ".html", with every character that would make the name leave the report folder or that
// a file name cannot hold written as "%" and two hexadecimal digits ("%" itself included, so
// different signatures keep different files): so are a "." after another or at the end, and the
// first letter of a name that Windows reads as a device ("NUL", "COM1.x"). A signature of
// ordinary characters stays as it is; one whose name would be longer than 128 characters before
// ".html" is shortened as shortened_file_name does.
std::wstring report_file_name(std::wstring_view Id);

// `name` when it has at most 128 characters; otherwise its first 111, "~" and 16 hexadecimal
// digits of a hash of the whole name: the same name for the same text in every process.
std::wstring shortened_file_name(std::wstring name);

} // namespace tarquel
