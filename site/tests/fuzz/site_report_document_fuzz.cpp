// The report reader over any input: it returns, within its bounds, either elements or a reason,
// never both; every element's name is not empty and none nests deeper than the bound.
#include "site/logic/report_document.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using tarquel::fuzz::check;

std::size_t depth_of(const std::vector<tarquel::site::report_element>& elements) {
    std::size_t deepest = 0;
    for (const auto& e : elements) {
        check(!e.name.empty(), "an element has a name");
        deepest = std::max(deepest, 1 + depth_of(e.children));
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::site;
    const read_report read =
        read_report_markup(std::string_view(reinterpret_cast<const char*>(data), size));
    check(read.problem.empty() || read.elements.empty(), "a report read or refused, not both");
    check(depth_of(read.elements) <= deepest_report, "no deeper than the bound");
    return 0;
}
