#pragma once
// The call stack of a fault on the incident's page.
#include "site/symbols/stack_symbols.h"

#include <string>

namespace tarquel::site {

// The Stack section for an incident whose variables report a fault's stack (empty otherwise):
// each frame as reported, with its function, source file and line (inlined functions listed)
// where `symbols` (may be null) holds the module's symbol file, then the modules with their
// identities. Every value is escaped. Never throws but for std::bad_alloc.
std::string stack_frames_html(const std::string& variables, stack_symbols* symbols);

} // namespace tarquel::site
