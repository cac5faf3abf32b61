#pragma once
// Message boxes of the library, shown over the caller's active window. Tests answer them in
// process through an answerer instead of a user. During a call that nobody watches no box is
// shown: what it would have said goes to the debugger output and to the event log instead.
#include <functional>
#include <string>

namespace tarquel {

struct message_box_request {
    std::wstring text;
    unsigned flags;
    std::wstring title;
};

using message_box_answerer = std::function<int(const message_box_request&)>;

// Shows the box and returns the button pressed (IDOK, IDYES, ...). Unattended, or when the box
// cannot be shown, the box is written down instead (see unattended_message_boxes) and the answer
// is the button that starts nothing: Cancel, else No, else OK (Ignore of abort, retry, ignore).
int message_box(const std::wstring& text, unsigned flags, const std::wstring& title);

// Lets `answerer` answer every message box in place of the user (an empty one restores the
// real boxes); returns the answerer it replaces.
message_box_answerer set_message_box_answerer(message_box_answerer answerer);

// For its lifetime, decides how the boxes of one call are met: unattended ones are never shown,
// and any box that is not shown is written to the debugger output and, when `event_source` is not
// empty, to the event log under it. The mode of an enclosing call comes back at the end.
class message_box_mode {
  public:
    message_box_mode(bool unattended, std::wstring event_source);
    message_box_mode(const message_box_mode&) = delete;
    message_box_mode& operator=(const message_box_mode&) = delete;
    ~message_box_mode();

    // Plain data, so that the per-thread copy needs no clean-up when a thread ends after the
    // library has been unloaded; the source text belongs to the mode that set it.
    struct state {
        bool unattended = false;
        const std::wstring* event_source = nullptr;
    };

  private:
    std::wstring event_source_;
    state previous_;
};

// The answer a box gets when nobody can answer it, from its button set (flags 0 to 5).
int unanswered_box_result(unsigned flags) noexcept;

} // namespace tarquel
