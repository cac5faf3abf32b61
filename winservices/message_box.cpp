#include "winservices/message_box.h"

#include "winservices/ansi.h"
#include "winservices/event_log.h"
#include "winservices/string_table.h"
#include "winservices/this_module.h"
#include "winservices/unique_handle.h"

#include <windows.h>

#include <utility>

namespace tarquel {

namespace {

message_box_answerer& installed_answerer() {
    static message_box_answerer answerer;
    return answerer;
}

// Per thread: each apartment of the host makes its own calls, attended or not.
message_box_mode::state& current_mode() {
    thread_local message_box_mode::state mode;
    return mode;
}

std::int32_t event_type_of(unsigned flags) noexcept {
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        return EVENTLOG_ERROR_TYPE;
    case MB_ICONEXCLAMATION:
        return EVENTLOG_WARNING_TYPE;
    default:
        return EVENTLOG_INFORMATION_TYPE;
    }
}

// The file name of the host process's program; empty when the system cannot tell it.
std::wstring host_program_name() {
    const std::wstring path = module_path(nullptr);
    return path.substr(path.find_last_of(L"\\/") + 1);
}

// A box's text as it is written down. A text that begins with a blank leaves its first word, the
// host's name, to the run time that shows it (the trap's "has encountered a problem"); written
// down, it gets the host program's name there, so that no line of the record begins with a
// blank.
std::wstring written_text(const std::wstring& text) {
    if (text.empty() || text.front() != L' ')
        return text;
    const std::wstring program = host_program_name();
    if (program.empty())
        return text.substr(1);
    return program + text;
}

// Keeps what a box that nobody saw would have said, where an administrator looks.
void write_down(const message_box_request& box) noexcept {
    try {
        const std::wstring record = box.title + L"\r\n" + written_text(box.text);
        ::OutputDebugStringA((to_ansi(record) + "\r\n").c_str());
        const std::wstring* source = current_mode().event_source;
        if (!source || source->empty())
            return;
        event_entry entry;
        entry.EventType = event_type_of(box.flags);
        entry.EventSource = *source;
        entry.EventCategory = 1;
        entry.InsertionString = record;
        report_event(entry);
    } catch (...) {
        // Out of memory: the box itself could not be shown either, and the call goes on as it
        // would after the user had closed it.
    }
}

// English boxes are shown as they always were, through the ANSI entry point. A box in another
// language is shown in Unicode, which its script needs whatever the system's code page, with its
// buttons in that language where the system has it, and right to left for Arabic.
int show_box(const std::wstring& text, unsigned flags, const std::wstring& title) {
    const ui_language& language = dialog_language();
    if (&language == &english_language())
        return ::MessageBoxA(::GetActiveWindow(), to_ansi(text).c_str(), to_ansi(title).c_str(),
                             flags);
    if (language.right_to_left)
        flags |= MB_RTLREADING | MB_RIGHT;
    return ::MessageBoxExW(::GetActiveWindow(), text.c_str(), title.c_str(), flags,
                           language.language_id);
}

} // namespace

int unanswered_box_result(unsigned flags) noexcept {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDIGNORE;
    default:
        return IDOK;
    }
}

int message_box(const std::wstring& text, unsigned flags, const std::wstring& title) {
    const message_box_request box{text, flags, title};
    if (current_mode().unattended) {
        write_down(box);
        return unanswered_box_result(flags);
    }
    if (const message_box_answerer& answerer = installed_answerer())
        return answerer(box);
    const int answer = show_box(text, flags, title);
    handle_destroyed_window_events(); // the box's own window is gone
    if (answer > 0)
        return answer;
    // No desktop to show it on, or no window left to make it with (the dialog behind the box
    // reports that as -1).
    write_down(box);
    return unanswered_box_result(flags);
}

message_box_answerer set_message_box_answerer(message_box_answerer answerer) {
    return std::exchange(installed_answerer(), std::move(answerer));
}

message_box_mode::message_box_mode(bool unattended, std::wstring event_source)
    : event_source_(std::move(event_source)),
      previous_(std::exchange(current_mode(), state{unattended, &event_source_})) {}

message_box_mode::~message_box_mode() { current_mode() = previous_; }

} // namespace tarquel
