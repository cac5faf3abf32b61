#pragma once
// The call stack of a fault as the library reports it in the incident's variables: the Stack
// element's frames ("orders.dll+&H00003305 (PostOrder+&H00000005)") and the Modules element's
// identities (Name="orders.dll" TimeStamp=&H... ImageSize=&H... Guid={...} Age=1 ...).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarquel::site {

struct reported_frame {
    std::string text;   // as reported
    std::string module; // empty when the frame lies in no module
    std::uint32_t offset = 0;
};

struct reported_module {
    std::string name;
    std::optional<std::uint32_t> time_stamp;
    std::optional<std::uint32_t> image_size;
    std::string file_version;
    std::optional<std::pair<std::array<std::uint8_t, 16>, std::uint32_t>> codeview; // GUID, age
    std::string symbol_file;
};

struct reported_stack {
    std::vector<reported_frame> frames;   // innermost first
    std::vector<reported_module> modules; // each module a frame lies in, when reported
};

// Frames and modules reported at most, and the longest item read: the library writes 64 frames.
inline constexpr std::size_t most_reported_frames = 256;
inline constexpr std::size_t most_reported_item = 4096;

// The stack in `variables`, the dump of a fault that nothing handled (its Source is
// "wdltExceptionFilter"); empty for other variables. Items beyond the bounds are left out, a
// Modules item of another form is left out, and a frame of another form keeps only its text.
reported_stack read_reported_stack(std::string_view variables);

// The module named `name` (compared without case, as Windows names files), or nullptr.
const reported_module* module_named(const reported_stack& stack, const std::string& name);

} // namespace tarquel::site
