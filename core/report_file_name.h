#pragma once
// The name of the file that keeps the stored diagnosis of one error signature.
#include <string>
#include <string_view>

namespace tarquel {

// `Id` + ".html", with every character that would make the name leave the report folder or that
// a file name cannot hold written as "%" and two hexadecimal digits ("%" itself included, so
// different signatures keep different files): so are a "." after another or at the end, and the
// first letter of a name that Windows reads as a device ("NUL", "COM1.x"). A signature of
// ordinary characters stays as it is.
std::wstring report_file_name(std::wstring_view Id);

} // namespace tarquel
