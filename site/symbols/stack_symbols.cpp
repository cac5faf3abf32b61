/*
 * Gives the frames of a reported stack their functions and source lines. Each frame goes from its
 * module to the module's key, from there to the image in the store, and from the image's base to
 * an address the symbolizer can be asked about. Where a step yields nothing, the frame is still
 * returned, without places. The overview of modules uses the same keys, so both speak of the same
 * stored files.
 */
#include "site/symbols/stack_symbols.h"

#include "site/logic/pe_file_identity.h"

#include <algorithm>
#include <fstream>

namespace tarquel::site {

namespace {

// The preferred base of the PE file at `path`, from its headers (the first pages say it).
std::optional<std::uint64_t> image_base(const std::filesystem::path& path) {
    // A file shorter than the buffer is no error: the buffer is cut to the bytes that were read,
    // and the identity is sought in those.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> head(4096);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto identity = read_pe_file_identity(head);
    return identity ? std::optional(identity->image_base) : std::nullopt;
}

} // namespace

// Without a time stamp the key is empty even where a CodeView record was reported; callers take an
// empty key as nothing to look up.
std::string symbol_key_of(const reported_module& module) {
    if (!module.time_stamp)
        return {};
    return symbol_key(module.name, *module.time_stamp, module.codeview);
}

stack_symbols::stack_symbols(symbol_store store, symbolizer_settings settings)
    : store_(std::move(store)), symbolizer_(std::move(settings)) {}

std::vector<symbolized_frame> stack_symbols::frames(const reported_stack& stack, std::size_t most) {
    std::vector<symbolized_frame> result;
    // Once false it stays so for the rest of this call; the next call asks again.
    bool answering = true;
    for (std::size_t i = 0; i < std::min(stack.frames.size(), most); ++i) {
        symbolized_frame frame{stack.frames[i], {}};
        const reported_module* module =
            frame.frame.module.empty() ? nullptr : module_named(stack, frame.frame.module);
        const std::string key = module ? symbol_key_of(*module) : std::string();
        const auto path = key.empty() ? std::nullopt : store_.image(key);
        const auto base = path ? image_base(*path) : std::nullopt;
        // Offsets count from the module's start, the symbolizer's addresses from the preferred
        // base. With base 0x400000 and offset 0x1234, the innermost frame is asked about as
        // 0x401234 and a caller's as 0x401233.
        if (answering && base) {
            // A caller's frame stands at its return address: the call lies one byte before.
            const std::uint64_t address = *base + frame.frame.offset - (i > 0 ? 1 : 0);
            if (auto places = symbolizer_.places(path->string(), address))
                frame.places = std::move(*places);
            else
                answering = false;
        }
        // Added whether or not places were found, so that the result keeps the stack's order and
        // positions.
        result.push_back(std::move(frame));
    }
    return result;
}

std::vector<module_symbols> stack_symbols::modules(const reported_stack& stack) const {
    std::vector<module_symbols> result;
    for (const reported_module& module : stack.modules) {
        const std::string key = symbol_key_of(module);
        // Asks find() for the stored file itself, where frames() asks image() for the one the
        // symbolizer is to open.
        result.push_back({module, key, !key.empty() && store_.find(key).has_value()});
    }
    return result;
}

} // namespace tarquel::site
