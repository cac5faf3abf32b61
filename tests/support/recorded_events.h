/*
 * Swaps the functions in event_log_api() for static recorders and puts the saved ones back on
 * destruction. The recorders receive no context pointer, so they find the current object through
 * the static pointer behind log(). Since that pointer and the function table are shared by the
 * process, only one recorded_events may exist at a time.
 */
#pragma once
// Keeps the event-log entries that the library reports, in process, for the length of a test:
// the platform's event log records nothing that a test could read back.
#include "winservices/event_log.h"

#include <string>
#include <utility>
#include <vector>

namespace tarquel::test {

struct recorded_event {
    std::string source;
    WORD type;
    WORD category;
    DWORD id;
    std::vector<std::string> strings;
};

class recorded_events {
  public:
    recorded_events()
        : saved_(std::exchange(event_log_api(), event_log_functions{record_register, record_report,
                                                                    record_deregister})) {
        log() = this;
    }
    recorded_events(const recorded_events&) = delete;
    recorded_events& operator=(const recorded_events&) = delete;
    ~recorded_events() {
        event_log_api() = saved_;
        log() = nullptr;
    }

    std::vector<recorded_event> reported;

  private:
    static recorded_events*& log() {
        static recorded_events* current = nullptr;
        return current;
    }
    static HANDLE WINAPI record_register(LPCSTR, LPCSTR source) {
        log()->sources_.emplace_back(source ? source : "");
        // The handle is the source's position counted from one, so the first is 1 and none is
        // null, which callers would take for failure.
        return reinterpret_cast<HANDLE>(log()->sources_.size());
    }
    static BOOL WINAPI record_report(HANDLE source, WORD type, WORD category, DWORD id, PSID,
                                     WORD count, DWORD, LPCSTR* strings, LPVOID) {
        // Turns the handle back into an index: handle 2 names sources_[1].
        recorded_event event{
            log()->sources_.at(reinterpret_cast<std::size_t>(source) - 1), type, category, id, {}};
        // Copies the texts, since the caller's pointers need only last for this call.
        for (WORD i = 0; i < count; ++i)
            event.strings.emplace_back(strings[i]);
        log()->reported.push_back(std::move(event));
        return TRUE;
    }
    // Sources stay listed after this, so a handle number is not given out twice.
    static BOOL WINAPI record_deregister(HANDLE) { return TRUE; }

    event_log_functions saved_;
    std::vector<std::string> sources_;
};

} // namespace tarquel::test
