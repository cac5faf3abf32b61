#pragma once
// The frames that the stacks of one signature's faults share: where each fault began, which
// support staff read first when they group faults by their cause.
#include "site/symbols/stack_symbols.h"

#include <vector>

namespace tarquel::site {

// The innermost frames that every stack of `stacks` has alike, innermost first, as the first
// stack has them: frames with places are alike when their places (function, file and line) are,
// frames without when their module and offset are. Empty when `stacks` is.
std::vector<symbolized_frame>
common_top_frames(const std::vector<std::vector<symbolized_frame>>& stacks);

} // namespace tarquel::site
