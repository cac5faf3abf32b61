#pragma once
// Application-wide user-interface services of the host: the mouse cursor and the processing of
// pending window messages.
namespace tarquel::ui {

// Shows the wait cursor over every window of the process until set back to the normal one.
void set_wait_cursor(bool waiting) noexcept;
bool wait_cursor_shown() noexcept;

// Dispatches the window messages waiting for this thread, so that changes paint at once.
void process_pending_messages() noexcept;

} // namespace tarquel::ui
