#pragma once
// Positions in a full path, 1-based as the path parser of ProcessInfo counts them.
#include <string_view>

namespace tarquel {

// Sets `root` to the position of the backslash that ends the root ("C:\" or "\\server\share\"),
// `extension` to the position of the rightmost "." of the file part (length + 1 when there is
// none) and `file` to the position after the last backslash. Positions it cannot find keep the
// caller's values; a path that starts with a character above "Z" but not with "\\" sets none.
void GetDirExt(std::wstring_view path, int& file, int& root, int& extension);

} // namespace tarquel
