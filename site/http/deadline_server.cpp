#include "site/http/deadline_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarquel::site {

namespace {

using steady = std::chrono::steady_clock;

thread_local steady::time_point this_request_deadline = steady::time_point::max();

struct connection_limits {
    steady::duration read_timeout;
    steady::duration write_timeout;
    steady::duration keep_alive;
    steady::duration request_deadline;
    std::size_t keep_alive_max_count;
};

// Waits until `fd` is ready for `events` (or closed or failed: the next call on it tells), at the
// latest until `until`. True when it is.
bool wait_for(int fd, short events, steady::time_point until) {
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now());
        pollfd ready{fd, events, 0};
        const int got =
            ::poll(&ready, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000)));
        if (got > 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || steady::now() >= until)
            return false;
    }
}

// A connection's bytes over plain TCP.
class plain_transport {
public:
    explicit plain_transport(int fd) : fd_(fd) {}

    int fd() const { return fd_; }
    bool holds_decrypted() const { return false; }

    ssize_t receive(char* data, std::size_t size, steady::time_point until) {
        while (wait_for(fd_, POLLIN, until)) {
            const ssize_t got = ::recv(fd_, data, size, MSG_DONTWAIT);
            if (got >= 0 || (errno != EINTR && errno != EAGAIN))
                return got;
        }
        return -1;
    }

    // Sends what the socket takes now, at least one byte; httplib's writer sends the rest.
    ssize_t send(const char* data, std::size_t size, steady::time_point until) {
        while (wait_for(fd_, POLLOUT, until)) {
            const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0 || (errno != EINTR && errno != EAGAIN))
                return sent;
        }
        return -1;
    }

private:
    int fd_;
};

// A connection's bytes over TLS, on the socket made non-blocking so that no OpenSSL call waits
// past the deadline.
class tls_transport {
public:
    tls_transport(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

    int fd() const { return fd_; }
    bool holds_decrypted() const { return SSL_pending(ssl_) > 0; }

    bool handshake(steady::time_point until) {
        return step([&] { return SSL_accept(ssl_); }, until) > 0;
    }
    ssize_t receive(char* data, std::size_t size, steady::time_point until) {
        const int most = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
        return step([&] { return SSL_read(ssl_, data, most); }, until);
    }
    ssize_t send(const char* data, std::size_t size, steady::time_point until) {
        const int most = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
        return step([&] { return SSL_write(ssl_, data, most); }, until);
    }

private:
    // Repeats an OpenSSL call, waiting for the socket as it asks, until it is done: its result, 0
    // for a connection the client closed, -1 for a failure or when `until` has passed.
    template <class Call>
    int step(const Call& call, steady::time_point until) {
        while (true) {
            ERR_clear_error();
            const int result = call();
            if (result > 0)
                return result;
            switch (SSL_get_error(ssl_, result)) {
            case SSL_ERROR_WANT_READ:
                if (!wait_for(fd_, POLLIN, until))
                    return -1;
                break;
            case SSL_ERROR_WANT_WRITE:
                if (!wait_for(fd_, POLLOUT, until))
                    return -1;
                break;
            case SSL_ERROR_ZERO_RETURN: return 0;
            default: return -1;
            }
        }
    }

    int fd_;
    SSL* ssl_;
};

void address_of(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0)
        return;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (::getnameinfo(raw, length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// One request's view of its connection: reads wait at most the read time-out and never past the
// request's deadline; each write waits at most the write time-out. As httplib's own stream, it
// reads ahead into a buffer of its own, and what is left there when the request is answered
// (bytes of a request httplib refused) goes with it.
template <class Transport>
class deadline_stream final : public httplib::Stream {
public:
    deadline_stream(Transport& transport, const connection_limits& limits,
                    steady::time_point deadline)
        : transport_(transport), limits_(limits), deadline_(deadline) {}

    bool is_readable() const override {
        return offset_ < size_ || transport_.holds_decrypted() ||
               wait_for(transport_.fd(), POLLIN, read_until());
    }
    bool is_writable() const override {
        return wait_for(transport_.fd(), POLLOUT, steady::now() + limits_.write_timeout);
    }
    ssize_t read(char* data, std::size_t size) override {
        if (offset_ == size_) {
            const ssize_t got = transport_.receive(buffer_.data(), buffer_.size(), read_until());
            if (got <= 0)
                return got;
            offset_ = 0;
            size_ = static_cast<std::size_t>(got);
        }
        const std::size_t taken = std::min(size, size_ - offset_);
        std::memcpy(data, buffer_.data() + offset_, taken);
        offset_ += taken;
        return static_cast<ssize_t>(taken);
    }
    ssize_t write(const char* data, std::size_t size) override {
        return transport_.send(data, size, steady::now() + limits_.write_timeout);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(transport_.fd(), true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(transport_.fd(), false, ip, port);
    }
    socket_t socket() const override { return transport_.fd(); }

private:
    steady::time_point read_until() const {
        return std::min(steady::now() + limits_.read_timeout, deadline_);
    }

    Transport& transport_;
    const connection_limits& limits_;
    steady::time_point deadline_;
    std::array<char, 4096> buffer_;
    std::size_t offset_ = 0, size_ = 0;
};

// An idle connection's wait for its next request, looked at in short slices so that a server
// that stops ends it soon. True when a request begins.
template <class Transport>
bool next_request_begins(const Transport& transport, const connection_limits& limits,
                         const std::atomic<socket_t>& listening) {
    const auto give_up = steady::now() + limits.keep_alive;
    while (listening != INVALID_SOCKET) {
        if (transport.holds_decrypted())
            return true;
        if (wait_for(transport.fd(), POLLIN,
                     std::min(give_up, steady::now() + std::chrono::milliseconds(50))))
            return true;
        if (steady::now() >= give_up)
            return false;
    }
    return false;
}

// The requests of one connection, as many as keep-alive allows, each handed to `process` (httplib's
// reading, routing and answering of one request) with a stream bound to its deadline.
template <class Transport, class Process>
bool serve_connection(Transport& transport, const connection_limits& limits,
                      const std::atomic<socket_t>& listening, const Process& process) {
    bool served = false;
    for (std::size_t left = limits.keep_alive_max_count; left > 0; --left) {
        if (!next_request_begins(transport, limits, listening))
            break;
        this_request_deadline = steady::now() + limits.request_deadline;
        deadline_stream<Transport> stream(transport, limits, this_request_deadline);
        bool closed = false;
        served = process(stream, left == 1, closed);
        if (!served || closed)
            break;
    }
    this_request_deadline = steady::time_point::max();
    return served;
}

void close_socket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

struct ssl_freer {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};

} // namespace

steady::time_point request_deadline_on_this_thread() { return this_request_deadline; }

template <class Base>
void deadline_serving<Base>::widen_listen_queue() {
    if (this->svr_sock_ != INVALID_SOCKET)
        ::listen(this->svr_sock_, SOMAXCONN);
}

template <class Base>
bool deadline_serving<Base>::process_and_close_socket(socket_t sock) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    const connection_limits limits{
        seconds(this->read_timeout_sec_) + microseconds(this->read_timeout_usec_),
        seconds(this->write_timeout_sec_) + microseconds(this->write_timeout_usec_),
        seconds(this->keep_alive_timeout_sec_), request_deadline_,
        this->keep_alive_max_count_};
    const auto process = [this](httplib::Stream& stream, bool close, bool& closed) {
        return this->process_request(stream, close, closed, nullptr);
    };
    bool served = false;
    if constexpr (std::is_same_v<Base, httplib::SSLServer>) {
        const std::unique_ptr<SSL, ssl_freer> ssl(SSL_new(this->ssl_context()));
        if (ssl && SSL_set_fd(ssl.get(), sock) == 1) {
            ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
            tls_transport transport(sock, ssl.get());
            if (transport.handshake(steady::now() + limits.request_deadline)) {
                served = serve_connection(transport, limits, this->svr_sock_, process);
                SSL_shutdown(ssl.get()); // one try: the client need not answer
            }
        }
    } else {
        plain_transport transport(sock);
        served = serve_connection(transport, limits, this->svr_sock_, process);
    }
    close_socket(sock);
    return served;
}

template class deadline_serving<httplib::Server>;
template class deadline_serving<httplib::SSLServer>;

} // namespace tarquel::site
