#pragma once
// Window texts from numeric tags: a tag names the string-table entry for the caption.
#include "winservices/form.h"

namespace tarquel {

// Gives `Window` the title named by its tag and each control the caption and tool tip named by
// its tag and tool tip; other tags and texts stay. Under the standard procedure error trap: a
// missing entry or a tag beyond 16 bits shows the trap's message and raises error 65535.
void LoadResStrings(ui::form& Window);

} // namespace tarquel
