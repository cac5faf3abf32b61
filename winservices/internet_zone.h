#pragma once
// Files that hold a web site's content: marked as the Internet zone's, as a browser marks what it
// downloads, so that a page opened from the local disk runs with the site's rights, not the
// computer's.
#include <string>

namespace tarquel {

// Writes the Zone.Identifier stream of the file `path` (zone 3, the Internet) where its file
// system keeps named streams; the file's own bytes do not change. A file system without streams,
// or a stream that cannot be written, leaves the file unmarked and reports nothing.
void mark_internet_zone(const std::wstring& path) noexcept;

} // namespace tarquel
