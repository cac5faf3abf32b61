#include "winservices/internet_zone.h"

#include "winservices/platform.h"

namespace tarquel {

namespace {

constexpr char internet_zone[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

} // namespace

void mark_internet_zone(const std::wstring& path) noexcept {
    try {
        platform& system = current_platform();
        // A file system without streams would take "file:stream" for the name of another file.
        if (system.keeps_named_streams(path))
            system.write_file(path + L":Zone.Identifier", internet_zone);
    } catch (...) {
        // Out of memory for the path: the file stays unmarked, as on a file system without
        // streams.
    }
}

} // namespace tarquel
