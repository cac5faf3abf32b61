#pragma once
// The call stack of a fault on the incident's page and in the API, and the frames that a
// signature's faults share on its page.
#include "site/symbols/stack_symbols.h"

#include <string>
#include <vector>

namespace tarquel::site {

// The Stack section for an incident whose variables report a fault's stack (empty otherwise):
// each frame as reported, with its function, source file and line (inlined functions listed)
// where `symbols` (may be null) holds the module's symbol file, then the modules with their
// identities. Every value is escaped. Never throws but for std::bad_alloc.
std::string stack_frames_html(const std::string& variables, stack_symbols* symbols);

// The innermost frames a signature's page reads of each fault, and the faults it reads: each
// page view asks the symbolizer of these frames at most, most of them answered from its cache.
inline constexpr std::size_t most_common_frames = 8;
inline constexpr std::size_t most_common_faults = 20;

// The Common frames section of a signature's page: the top frames (symbolized where `symbols`,
// which may be null, holds the symbol file) that the stacks in `variables`, the newest faults'
// of the `faults` the signature has, share; empty when none of them reports a stack. Never
// throws but for std::bad_alloc.
std::string common_frames_html(const std::vector<std::string>& variables, std::size_t faults,
                               stack_symbols* symbols);

// The frames of the stack in `variables` as a JSON list (empty when it reports none): each
// {"frame", "module", "offset", "places"}, its places innermost first {"function", "file",
// "line", "column", "inlined"}, empty without a symbol file. Never throws but for
// std::bad_alloc.
std::string stack_frames_json(const std::string& variables, stack_symbols* symbols);

} // namespace tarquel::site
