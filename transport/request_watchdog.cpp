#include "transport/request_watchdog.h"

#include "winservices/runtime_error.h"

#include <utility>

namespace tarquel {

namespace {

// How often a call that outlived the close is looked at again: Wine's WinINet retries a failed
// secure handshake on a new connection, which must be ended in its turn.
constexpr ULONGLONG recheck_ms = 100;

// The longest time the timer is given, in milliseconds: its due time counts 100 nanoseconds in a
// signed 64-bit number.
constexpr ULONGLONG longest_ms = 0x7FFFFFFFFFFFFFFFull / 10000;

} // namespace

request_watchdog::request_watchdog(unique_hinternet& request, ULONGLONG limit_ms,
                                   std::vector<socket_peer> peers)
    : request_(request), handle_(request.get()), census_(socket_census::take(std::move(peers))),
      timer_(::CreateThreadpoolTimer(turn, this, nullptr)) {
    if (!timer_)
        raise(error_number::out_of_memory, L"Out of memory");
    arm(limit_ms);
}

request_watchdog::~request_watchdog() {
    {
        exclusive_lock hold(lock_);
        stopping_ = true;
    }
    timer_.reset();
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

void request_watchdog::arm(ULONGLONG milliseconds) noexcept {
    // A relative time: negative, in units of 100 nanoseconds.
    ULARGE_INTEGER due;
    const ULONGLONG bounded = milliseconds < longest_ms ? milliseconds : longest_ms;
    due.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(bounded * 10000));
    FILETIME time{due.LowPart, due.HighPart};
    ::SetThreadpoolTimer(timer_.get(), &time, 0, 0);
}

void CALLBACK request_watchdog::turn(PTP_CALLBACK_INSTANCE, void* self, PTP_TIMER) noexcept {
    static_cast<request_watchdog*>(self)->on_turn();
}

void request_watchdog::on_turn() noexcept {
    // One turn at a time: each sets the next only when it ends.
    bool first = false;
    {
        // Waits for a look at the headers to end; none starts after this.
        exclusive_lock hold(lock_);
        first = !expired_;
        expired_ = true;
    }
    if (first) {
        // Not under the lock: closing may wait for the blocked call to give up, and the caller
        // takes the lock as soon as its call returns.
        ::InternetCloseHandle(handle_);
        closed_ = true;
    } else {
        // Not under the lock either: the resolver may take its time.
        census_.resolve_peers();
        exclusive_lock hold(lock_);
        // Only while the caller is inside a call: its own I/O after the call is none of ours.
        if (in_call_)
            census_.cancel_io_of_newer_sockets();
    }
    exclusive_lock hold(lock_);
    if (!stopping_)
        arm(recheck_ms);
}

} // namespace tarquel
