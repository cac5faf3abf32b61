#pragma once
// httplib's servers with a deadline for each whole request. cpp-httplib bounds each wait for the
// client's bytes but not their sum, so a client that sends one byte of its header per wait would
// hold a worker without end. These serve each connection themselves: every read waits at most the
// read time-out and never past the request's deadline, the header and body together within
// `request_deadline` of the request's first byte (over TLS the handshake too).
#include <httplib.h>

#include <chrono>

namespace tarquel::site {

// The deadline of the request this thread is reading; the steady clock's latest time when none.
std::chrono::steady_clock::time_point request_deadline_on_this_thread();

// `Base` is httplib::Server or httplib::SSLServer, whose constructor takes `arguments`.
template <class Base>
class deadline_serving final : public Base {
public:
    template <class... Arguments>
    explicit deadline_serving(std::chrono::seconds request_deadline, Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...), request_deadline_(request_deadline) {}

    // After a bind: lets the kernel hold as many connections not yet accepted as it allows. The
    // library listens with room for 5, and a client beyond that waits a second for its retry.
    void widen_listen_queue();

private:
    bool process_and_close_socket(socket_t sock) override;

    std::chrono::seconds request_deadline_;
};

using deadline_server = deadline_serving<httplib::Server>;
using deadline_tls_server = deadline_serving<httplib::SSLServer>;

extern template class deadline_serving<httplib::Server>;
extern template class deadline_serving<httplib::SSLServer>;

} // namespace tarquel::site
