#pragma once
// Message boxes of the library, shown over the caller's active window. Tests answer them in
// process through an answerer instead of a user.
#include <functional>
#include <string>

namespace tarquel {

struct message_box_request {
    std::wstring text;
    unsigned flags;
    std::wstring title;
};

using message_box_answerer = std::function<int(const message_box_request&)>;

// Shows the box and returns the button pressed (IDOK, IDYES, ...); 0 when it could not be shown.
int message_box(const std::wstring& text, unsigned flags, const std::wstring& title);

// Lets `answerer` answer every message box in place of the user (an empty one restores the
// real boxes); returns the answerer it replaces.
message_box_answerer set_message_box_answerer(message_box_answerer answerer);

} // namespace tarquel
