#pragma once
// What identifies the build of a module loaded in memory: read from its PE headers, which are
// outside input (a module may be damaged, or not what its headers claim), so every offset in them
// is checked against the bytes at hand before it is followed.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarquel {

// The debug record that names a module's symbol file (CodeView, "RSDS"), as the linker wrote it.
struct codeview_record {
    std::array<std::uint8_t, 16> guid{};
    std::uint32_t age = 0;
    std::string symbol_file; // the bytes of the name up to its NUL, at most 260
};

struct module_identity {
    std::uint32_t time_stamp = 0; // the file header's TimeDateStamp
    std::uint32_t image_size = 0; // the optional header's SizeOfImage
    std::optional<codeview_record> codeview;
};

// The identity of the image whose first `image.size()` bytes (from its base, as the loader mapped
// it, so that relative addresses index the span) are at hand. Nothing when the DOS, PE or optional
// header is missing, cut off or of an unknown kind; no CodeView record when the debug directory is
// absent, out of the span, or holds none of the RSDS kind that lies wholly in the span.
std::optional<module_identity> read_module_identity(std::span<const std::uint8_t> image);

// One item of a report's Modules element: `Name="orders.dll"` and, with an identity,
// ` TimeStamp=&H5FF0A1B2 ImageSize=&H0002C000`, the file version when there is one
// (` FileVersion="1.2.0.7"`, a quote in it doubled) and the CodeView record
// (` Guid={9A4F...} Age=1 SymbolFile="orders.pdb"`, bytes outside printable ASCII and quotes as
// "?"). Never fails but for std::bad_alloc.
std::wstring module_identity_text(const std::wstring& file_name,
                                  const std::optional<module_identity>& identity,
                                  const std::wstring& file_version);

} // namespace tarquel
