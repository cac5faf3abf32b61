#pragma once
// Where a form's controls go when their contents need more room than their design gives: a
// control that needs more grows (to the right or downwards), what lies beside or below it moves
// by as much, frames and filled shapes grow around what they hold, and the window grows to match.
// Where everything fits, every control keeps its design rectangle and the window its size.
#include <vector>

namespace tarquel::ui::layout {

// One control, in pixels of its container (the window's client area or a frame).
struct item {
    int container = -1; // index of the frame that holds it; -1: the window
    int left = 0, top = 0, width = 0, height = 0;
    int need_width = 0, need_height = 0; // the room its content needs; 0: none
    bool sized_to_content = false;       // takes exactly the room its content needs
    bool background = false; // a line or shape: stretches with its container when it reaches the
                             // container's right edge, and keeps its right edge when pushed
    bool encloses = false;   // a filled shape that grows with what lies on it
    bool frame = false;
    bool ignored = false; // timers: no place
    // A control that continues the text of another (a link after a label's last word): it keeps
    // this offset from that control's place.
    int rides_on = -1;
    int offset_x = 0, offset_y = 0;
};

struct place {
    int left = 0, top = 0, width = 0, height = 0;
};

struct arrangement {
    std::vector<place> places; // in the order of the items
    int width = 0, height = 0; // the window's client area
};

// Arranges `items` in a client area designed `width` by `height` pixels. A control that grows
// keeps at least `spacing` pixels from what it moves.
arrangement arrange(const std::vector<item>& items, int width, int height, int spacing);

} // namespace tarquel::ui::layout
