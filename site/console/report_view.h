#pragma once
// A report as a person reads it on an incident's page: its sections (the error and its
// component, the platform, memory, drives, processes, DLL versions, the system with its command
// line, and the variables with a fault's call stack and minidump) as tables, every value escaped;
// a report that cannot be read as markup is shown as text with the reason.
#include <string>

namespace tarquel::site {

std::string report_view(const std::string& markup, std::size_t characters);

} // namespace tarquel::site
