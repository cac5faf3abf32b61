/*
 * Finds the run of top frames shared by all stacks by comparing each stack with the first and
 * keeping the shortest match.
 */
#include "site/symbols/common_frames.h"

#include <algorithm>

namespace tarquel::site {

namespace {

bool alike(const symbolized_frame& a, const symbolized_frame& b) {
    // A frame with places is never alike one without. Two without places need a module name, as
    // equal offsets in unknown modules say nothing.
    if (a.places.empty() || b.places.empty())
        return a.places.empty() && b.places.empty() && !a.frame.module.empty() &&
               a.frame.module == b.frame.module && a.frame.offset == b.frame.offset;
    return std::equal(a.places.begin(), a.places.end(), b.places.begin(), b.places.end(),
                      [](const source_place& p, const source_place& q) {
                          return p.function == q.function && p.file == q.file && p.line == q.line;
                      });
}

} // namespace

std::vector<symbolized_frame>
common_top_frames(const std::vector<std::vector<symbolized_frame>>& stacks) {
    if (stacks.empty())
        return {};
    std::size_t shared = stacks[0].size();
    for (const auto& stack : stacks) {
        std::size_t i = 0;
        while (i < std::min(shared, stack.size()) && alike(stacks[0][i], stack[i]))
            ++i;
        // Can only shrink: from 5 frames, matches of 3 and then 4 leave 3. The first stack is
        // compared with itself too, so a frame with neither places nor module ends the run even
        // there.
        shared = i;
    }
    return {stacks[0].begin(), stacks[0].begin() + static_cast<std::ptrdiff_t>(shared)};
}

} // namespace tarquel::site
