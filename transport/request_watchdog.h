#pragma once
// The overall limit of one request, kept from outside the blocking calls: a timer of the system's
// thread pool that, once the limit has passed, closes the request's handle, which makes Windows'
// WinINet end the calls blocked on it (and every later call on it fail). Wine's WinINet goes on
// waiting on the connection of a closed handle, so while a call is still running after the close
// the timer also cancels, at each turn, the I/O of the request's own connection: a socket opened
// since the request began and connected to the request's server (or its proxy). The host's other
// sockets, opened before or since, to anywhere else, are never touched.
// A pool timer rather than a thread of its own: starting and ending a thread for every request
// cost more than the rest of the request's own work.
#include "winservices/exclusive_lock.h"
#include "winservices/socket_census.h"
#include "winservices/unique_handle.h"

#include <vector>

namespace tarquel {

class request_watchdog {
  public:
    // Watches `request`, whose blocking calls go through `blocking`, until `limit_ms` have
    // passed from now; the request connects to one of `peers` (its server, or its proxy). Make it
    // before the request's connection is made, so that the sockets open now are left alone.
    // Raises "Out of memory" when its timer cannot be made.
    request_watchdog(unique_hinternet& request, ULONGLONG limit_ms, std::vector<socket_peer> peers);
    request_watchdog(const request_watchdog&) = delete;
    request_watchdog& operator=(const request_watchdog&) = delete;
    // Stops the timer and waits for a turn of it that is running. A handle that the watchdog
    // closed is released from `request`, so that its owner does not close it again.
    ~request_watchdog();

    // Runs `call`, a blocking WinINet call on the request, unless the limit has passed; fails
    // without calling when it has. Check `expired` afterwards: once it is true the handle is
    // closed and nothing more may be asked of it.
    template <typename Call> BOOL blocking(Call&& call) noexcept {
        if (!enter())
            return FALSE;
        const BOOL result = call();
        leave();
        return result;
    }

    // Runs `use`, which asks the request something that does not wait (its headers), with the
    // handle kept open meanwhile; false without running it once the limit has passed.
    template <typename Use> bool while_open(Use&& use) {
        const exclusive_lock hold(lock_);
        if (expired_)
            return false;
        use();
        return true;
    }

    bool expired() const noexcept;

  private:
    bool enter() noexcept;
    void leave() noexcept;
    static void CALLBACK turn(PTP_CALLBACK_INSTANCE, void* self, PTP_TIMER) noexcept;
    void on_turn() noexcept;
    // Sets the timer's next turn `milliseconds` from now.
    void arm(ULONGLONG milliseconds) noexcept;

    unique_hinternet& request_;
    const HINTERNET handle_;
    socket_census census_; // its peers are resolved by the turns alone
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    bool expired_ = false;  // guarded by lock_
    bool in_call_ = false;  // guarded by lock_
    bool stopping_ = false; // guarded by lock_: no further turn is set once it is true
    bool closed_ = false;   // written by a turn, read once the timer's turns have ended
    unique_pool_timer timer_;
};

} // namespace tarquel
