// What the site reads for symbol files, from outside input: a PE file's identity (an uploaded
// file), a fault's stack and modules (a report's variables) and the symbolizer's answer lines.
// The input is cut at its first zero byte: the variables, then the file. Nothing is read beyond
// the input, and every key made is one that stays inside the folder of symbol files.
#include "site/logic/pe_file_identity.h"
#include "site/logic/reported_stack.h"
#include "site/symbols/stack_symbols.h"
#include "site/symbols/symbolizer.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using tarquel::fuzz::check;

void check_key(const std::string& key) {
    check(!key.empty() && key.find('/') == std::string::npos &&
              key.find('\\') == std::string::npos &&
              key.find_first_not_of('.') != std::string::npos,
          "a key names one folder inside the store");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::site;
    const auto parts = tarquel::fuzz::parts(data, size, 2);
    const std::string_view variables = parts[0];
    const reported_stack stack = read_reported_stack(variables);
    check(stack.frames.size() <= most_reported_frames, "the frames stay within their bound");
    for (const reported_module& module : stack.modules) {
        check(!module.name.empty(), "a module has its name");
        if (const std::string key = symbol_key_of(module); !key.empty())
            check_key(key);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= variables.size() && lines.size() < 3 * most_places) {
        const std::size_t end = std::min(variables.find('\n', start), variables.size());
        lines.emplace_back(variables.substr(start, end - start));
        start = end + 1;
    }
    if (const auto places = parse_symbolizer_answer(lines))
        check(places->size() <= most_places, "the places stay within their bound");
    if (parts.size() > 1) {
        const auto bytes = reinterpret_cast<const std::uint8_t*>(parts[1].data());
        if (const auto identity = read_pe_file_identity({bytes, parts[1].size()})) {
            check(parts[1].size() >= 64, "an identity only from whole headers");
            check_key(symbol_key(std::string(variables.substr(0, 64)), identity->time_stamp,
                                 identity->has_codeview
                                     ? std::optional(std::pair(identity->guid, identity->age))
                                     : std::nullopt));
        }
    }
    return 0;
}
