#pragma once
// Test support: checks from outside that a window's layout shows everything it holds. Every
// visible control's text, measured with the control's own font in the control's own device
// context, must fit its rectangle; no two visible sibling controls may overlap; every control must
// lie inside its parent's client area.
#include <windows.h>

#include <string>
#include <vector>

namespace tarquel::test {

// One line per fault found in `window` and its visible descendants; empty when all is well.
std::vector<std::wstring> layout_problems(HWND window);

// The rectangle of `control` in its parent's client coordinates.
RECT rectangle_in_parent(HWND control);

} // namespace tarquel::test
