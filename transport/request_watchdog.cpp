#include "transport/request_watchdog.h"

#include "winservices/runtime_error.h"

namespace tarquel {

namespace {

// How often a call that outlived the close is looked at again: Wine's WinINet retries a failed
// secure handshake on a new connection, which must be ended in its turn.
constexpr DWORD recheck_ms = 100;

// The longest single wait; a longer limit is waited out in parts.
constexpr ULONGLONG longest_wait_ms = 0x7FFFFFFF;

} // namespace

request_watchdog::request_watchdog(unique_hinternet& request, ULONGLONG limit_ms)
    : request_(request), handle_(request.get()), deadline_(::GetTickCount64() + limit_ms),
      census_(socket_census::take()), stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (stop_)
        thread_.reset(::CreateThread(nullptr, 0, watch, this, 0, nullptr));
    if (!thread_)
        raise(error_number::out_of_memory, L"Out of memory");
}

request_watchdog::~request_watchdog() {
    ::SetEvent(stop_.get());
    ::WaitForSingleObject(thread_.get(), INFINITE);
    if (closed_)
        request_.release();
}

bool request_watchdog::expired() const noexcept {
    exclusive_lock hold(lock_);
    return expired_;
}

bool request_watchdog::enter() noexcept {
    exclusive_lock hold(lock_);
    if (expired_) {
        ::SetLastError(ERROR_INTERNET_TIMEOUT);
        return false;
    }
    in_call_ = true;
    return true;
}

void request_watchdog::leave() noexcept {
    // The caller reads the error of the call that has just returned.
    const DWORD error = ::GetLastError();
    {
        exclusive_lock hold(lock_);
        in_call_ = false;
    }
    ::SetLastError(error);
}

DWORD WINAPI request_watchdog::watch(void* self) noexcept {
    static_cast<request_watchdog*>(self)->end_request();
    return 0;
}

void request_watchdog::end_request() noexcept {
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline_)
            break;
        const ULONGLONG remaining = deadline_ - now;
        const DWORD wait =
            static_cast<DWORD>(remaining < longest_wait_ms ? remaining : longest_wait_ms);
        if (::WaitForSingleObject(stop_.get(), wait) != WAIT_TIMEOUT)
            return;
    }
    {
        // Waits for a look at the headers to end; none starts after this.
        exclusive_lock hold(lock_);
        expired_ = true;
    }
    // Not under the lock: closing may wait for the blocked call to give up, and the caller takes
    // the lock as soon as its call returns.
    ::InternetCloseHandle(handle_);
    closed_ = true;
    while (::WaitForSingleObject(stop_.get(), recheck_ms) == WAIT_TIMEOUT) {
        exclusive_lock hold(lock_);
        // Only while the caller is inside a call: its own I/O after the call is none of ours.
        if (in_call_)
            census_.cancel_io_of_newer_sockets();
    }
}

} // namespace tarquel
