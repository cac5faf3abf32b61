/*
 * Writes one entry to the Windows event log, from range checks through registering the source to
 * the report itself. Every call goes through the replaceable table, and the source handle and both
 * memory blocks are released on each way out.
 */
#include "winservices/event_log.h"

#include "winservices/ansi.h"
#include "winservices/runtime_error.h"
#include "winservices/unique_handle.h"

#include <cstring>

namespace tarquel {

namespace {

// The source handle, deregistered through the table that registered it.
class registered_source {
  public:
    // A null server name means the local machine. A failed registration leaves a null handle.
    explicit registered_source(const std::string& name)
        : handle_(event_log_api().RegisterEventSourceA(nullptr, name.c_str())) {}
    // A copy would deregister the same handle twice.
    registered_source(const registered_source&) = delete;
    registered_source& operator=(const registered_source&) = delete;
    ~registered_source() {
        if (handle_)
            event_log_api().DeregisterEventSource(handle_);
    }
    HANDLE get() const noexcept { return handle_; }

  private:
    HANDLE handle_;
};

// GPTR memory is fixed, so the handle is itself the address. Null is an error only when there are
// bytes to copy.
unique_hglobal copy_to_block(const std::string& bytes) {
    unique_hglobal block(::GlobalAlloc(GPTR, bytes.size()));
    if (!block && !bytes.empty())
        throw std::bad_alloc();
    if (!bytes.empty())
        std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

} // namespace

event_log_functions& event_log_api() noexcept {
    static event_log_functions functions{::RegisterEventSourceA, ::ReportEventA,
                                         ::DeregisterEventSource};
    return functions;
}

std::uint32_t event_identifier(std::int32_t event_type, std::int32_t event_id) noexcept {
    std::uint32_t severity = 0;
    switch (event_type) {
    case EVENTLOG_ERROR_TYPE:
        severity = 0xC0000000u;
        break;
    case EVENTLOG_WARNING_TYPE:
        severity = 0x80000000u;
        break;
    case EVENTLOG_INFORMATION_TYPE:
        severity = 0x40000000u;
        break;
    default:
        break;
    }
    // Type 1 with event 5 gives 0xC0000005, type 2 gives 0x80000005.
    return severity | static_cast<std::uint32_t>(event_id);
}

std::int32_t report_event(const event_entry& entry) {
    // Both conversions come before the source is registered, so an overflow leaves nothing to
    // undo.
    const auto type = static_cast<WORD>(to_int16(entry.EventType));
    const auto category = static_cast<WORD>(to_int16(entry.EventCategory));
    const std::uint32_t identifier = event_identifier(entry.EventType, entry.EventID);
    const registered_source source(to_ansi(entry.EventSource));

    // The terminator is copied too, because ReportEventA finds the string's end by it.
    const unique_hglobal strings_block = copy_to_block(to_ansi(entry.InsertionString) + '\0');
    const std::string data = to_ansi(entry.Data);
    const unique_hglobal data_block = copy_to_block(data);
    LPCSTR strings[] = {static_cast<LPCSTR>(strings_block.get())};

    // The data travels by its length, without a terminator.
    const BOOL reported =
        event_log_api().ReportEventA(source.get(), type, category, identifier, nullptr, 1,
                                     static_cast<DWORD>(data.size()), strings, data_block.get());
    return reported ? event_logged : event_not_logged;
}

} // namespace tarquel
