#include "site/http/http_server.h"

#include "site/http/request_reader.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarquel::site {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using steady = std::chrono::steady_clock;
using error_code = beast::error_code;

// How long a closing connection reads on (and throws away) what the client still sends, so that
// the kernel does not answer those bytes with a reset that would take the answer with it.
constexpr auto linger = std::chrono::seconds(1);

// The threads that read and write the connections (the caller of run among them): few, since
// each serves any number of connections, but more than one, so that parsing and TLS of many
// clients do not wait for each other.
const unsigned event_threads = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u);

constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";

// The numeric address of `peer`, IPv4 clients of an IPv6 socket as IPv4.
std::string address_text(const tcp::endpoint& peer) {
    const asio::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

// What the server keeps of each connection, whatever its stream. A connection runs on a strand
// of its own; what others read of it is atomic, what they do to it is posted to that strand.
class connection_base : public std::enable_shared_from_this<connection_base> {
  public:
    enum class phase { idle, reading, working, writing, closing };

    explicit connection_base(std::string peer) : address(std::move(peer)) {}
    virtual ~connection_base() = default;
    // On the connection's strand: closes the connection, or (`unless_busy`) only when it has no
    // request at a worker or an answer under way.
    virtual void close_soon(bool unless_busy) = 0;

    std::atomic<phase> now = phase::idle;
    std::atomic<steady::time_point> idle_since = steady::now();
    const std::string address;
    // Guarded by server_core::lock:
    std::list<connection_base*>::iterator place; // in server_core::connections
    bool evicted = false;                        // told to close to make room
};

// Everything of the server but its public face. The connections' list and counts are guarded
// by `lock`: the acceptor's strand and each connection's strand touch them.
struct server_core {
    server_core(http_limits limits_, http_server::handler handle_, http_server::answered told_)
        : limits(std::move(limits_)), handle(std::move(handle_)), told(std::move(told_)),
          workers(limits.workers) {
        if (limits.certificate.empty() && limits.private_key.empty())
            return;
        tls.emplace(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression);
        error_code failed;
        tls->use_certificate_chain_file(limits.certificate, failed);
        if (!failed)
            tls->use_private_key_file(limits.private_key, asio::ssl::context::pem, failed);
        if (failed || SSL_CTX_check_private_key(tls->native_handle()) != 1)
            throw std::runtime_error("the TLS certificate or key cannot be loaded");
    }

    void accept();
    void admit(tcp::socket socket);
    // A proxy the operator named: every client behind it shares its address.
    bool is_trusted(const std::string& address) const {
        const auto parsed = parse_ip_address(address);
        return parsed && std::ranges::any_of(limits.trusted_proxies, [&](const address_range& r) {
                   return r.contains(*parsed);
               });
    }
    // Makes room for one more connection: closes the one idle longest. False when none is idle.
    bool close_one_idle();
    void forget(connection_base& gone);
    void stop_serving();

    const http_limits limits;
    const http_server::handler handle;
    const http_server::answered told;
    asio::io_context io;
    std::optional<asio::ssl::context> tls;
    asio::strand<asio::io_context::executor_type> accepting = asio::make_strand(io);
    tcp::acceptor acceptor{accepting};
    asio::steady_timer accept_again{accepting};
    asio::thread_pool workers;
    std::atomic<bool> stopping = false;
    std::mutex lock;
    std::list<connection_base*> connections;
    std::map<std::string, std::size_t, std::less<>> per_address;
};

// One connection, over `Stream`: a TCP socket, or a TLS stream over one. Every wait on the
// client has a timer of its own: when it runs out, the wait is cancelled and the connection can
// still answer 408.
template <class Stream> class connection final : public connection_base {
  public:
    static constexpr bool secure = !std::is_same_v<Stream, tcp::socket>;

    connection(server_core& server, Stream stream, std::string peer)
        : connection_base(std::move(peer)), server_(server), stream_(std::move(stream)),
          timer_(stream_.get_executor()) {}

    // Starts serving on the connection's strand.
    void start_soon() {
        asio::post(stream_.get_executor(), [self = self()] { self->start(); });
    }

    void start() {
        if constexpr (secure) {
            now = phase::reading;
            arm(server_.limits.request_deadline);
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = self()](error_code failed) {
                                        if (self->settled())
                                            return;
                                        if (failed)
                                            return self->finish();
                                        self->wait_for_request();
                                    });
        } else {
            wait_for_request();
        }
    }

    void close_soon(bool unless_busy) override {
        asio::post(stream_.get_executor(), [self = self(), unless_busy] {
            if (!unless_busy || (self->now != phase::working && self->now != phase::writing))
                self->finish();
        });
    }

  private:
    std::shared_ptr<connection> self() {
        return std::static_pointer_cast<connection>(shared_from_this());
    }

    void finish() {
        if (finished_)
            return;
        finished_ = true;
        now = phase::closing;
        timer_.cancel();
        error_code ignored;
        socket().close(ignored);
        server_.forget(*this);
    }

    tcp::socket& socket() { return beast::get_lowest_layer(stream_); }

    // Bounds the next wait on the client to `wait`.
    void arm(steady::duration wait) {
        timed_out_ = false;
        timer_.expires_after(wait);
        const auto run_out = [self = self(), armed = ++armed_](error_code cancelled) {
            if (cancelled || self->finished_ || armed != self->armed_)
                return;
            self->timed_out_ = true;
            error_code ignored;
            self->socket().cancel(ignored);
        };
        timer_.async_wait(run_out);
    }

    // Ends the wait's timer once the wait is over; true when the connection is closed meanwhile.
    bool settled() {
        ++armed_;
        timer_.cancel();
        return finished_;
    }

    // The wait for the next bytes of a request: the read time-out, never past its deadline.
    steady::duration read_wait() const {
        return std::min<steady::duration>(server_.limits.read_timeout, deadline_ - steady::now());
    }

    void wait_for_request() {
        now = phase::idle;
        idle_since = steady::now();
        if (server_.stopping)
            return finish();
        if (buffer_.size() > 0) // a request that came with the last one
            return begin_request();
        arm(server_.limits.keep_alive);
        const auto came = [self = self()](error_code failed, std::size_t got) {
            if (self->settled())
                return;
            if (failed)
                return self->finish();
            self->buffer_.commit(got);
            self->begin_request();
        };
        stream_.async_read_some(buffer_.prepare(read_size), came);
    }

    void begin_request() {
        now = phase::reading;
        deadline_ = steady::now() + server_.limits.request_deadline;
        reader_.begin();
        request_.peer_address = address;
        request_.peer_secure = secure;
        read_header();
    }

    // Parses what has come and reads on while `done` is false, each wait bounded; then `next`.
    void read_until(bool (connection::*done)() const, void (connection::*next)()) {
        buffer_.consume(reader_.put(
            std::string_view(static_cast<const char*>(buffer_.data().data()), buffer_.size())));
        if (reader_.refusal())
            return refuse(reader_.refusal());
        if ((this->*done)())
            return (this->*next)();
        const steady::duration wait = read_wait();
        if (wait <= steady::duration::zero())
            return refuse(408);
        arm(wait);
        stream_.async_read_some(buffer_.prepare(read_size),
                                [self = self(), done, next](error_code failed, std::size_t got) {
                                    if (self->settled())
                                        return;
                                    if (failed)
                                        return self->read_failed(failed);
                                    self->buffer_.commit(got);
                                    self->read_until(done, next);
                                });
    }

    bool header_done() const { return reader_.header_done(); }
    bool message_done() const { return reader_.done(); }
    void read_header() { read_until(&connection::header_done, &connection::header_read); }
    void read_body() { read_until(&connection::message_done, &connection::hand_over); }

    void read_failed(const error_code&) {
        if (timed_out_)
            return refuse(408);
        finish(); // the client went (or its connection failed): nobody to answer
    }

    void header_read() {
        version_ = reader_.version();
        if (reader_.expects_continue())
            return send_continue();
        read_body();
    }

    void send_continue() {
        arm(server_.limits.write_timeout);
        asio::async_write(stream_, asio::buffer(continue_line.data(), continue_line.size()),
                          [self = self()](error_code failed, std::size_t) {
                              if (self->settled())
                                  return;
                              if (failed)
                                  return self->finish();
                              self->read_body();
                          });
    }

    void hand_over() {
        now = phase::working;
        keep_ = reader_.keep_alive();
        request_.client = client_of(request_, server_.limits.trusted_proxies);
        read_at_ = steady::now();
        asio::post(
            server_.workers, [self = self(), busy = asio::make_work_guard(server_.io)]() mutable {
                http_response response;
                try {
                    response = self->server_.handle(self->request_);
                } catch (const std::exception& e) {
                    // Whatever failed was inside this request: it is answered, the site goes on.
                    response = refusal(500);
                    response.cause = e.what();
                } catch (...) {
                    response = refusal(500);
                    response.cause = "an exception of an unknown type";
                }
                auto answer = [self, response = std::move(response)]() mutable {
                    if (!self->finished_)
                        self->send(std::move(response), self->keep_ && !self->server_.stopping);
                };
                asio::post(self->stream_.get_executor(), std::move(answer));
            });
    }

    // Answers a request that was not read whole, and closes: its unread bytes are no request.
    void refuse(int status) {
        read_at_ = steady::now();
        request_.client = client_of(request_, server_.limits.trusted_proxies);
        send(refusal(status), false);
    }

    void send(http_response response, bool keep) {
        now = phase::writing;
        keep_ = keep;
        response_ = std::move(response);
        reply_.emplace();
        reply_->result(static_cast<unsigned>(response_.status));
        reply_->version(11);
        reply_->set(http::field::content_type, response_.content_type);
        for (const auto& [name, value] : response_.headers)
            reply_->insert(name, value);
        if (secure)
            reply_->set(http::field::strict_transport_security, "max-age=31536000");
        if (request_.method == "HEAD") {
            reply_->content_length(response_.body.size());
        } else {
            reply_->body() = std::move(response_.body);
            reply_->prepare_payload();
        }
        reply_->keep_alive(keep);
        if (keep && version_ == 10)
            reply_->set(http::field::connection, "keep-alive");
        serializer_.emplace(*reply_);
        write_some();
    }

    void write_some() {
        arm(server_.limits.write_timeout);
        http::async_write_some(
            stream_, *serializer_, [self = self()](error_code failed, std::size_t) {
                if (self->settled())
                    return;
                if (!failed && !self->serializer_->is_done())
                    return self->write_some();
                self->server_.told(self->request_, self->response_, steady::now() - self->read_at_);
                self->serializer_.reset();
                self->reply_.reset();
                if (failed)
                    return self->finish();
                if (self->keep_)
                    return self->wait_for_request();
                self->close_gently();
            });
    }

    // Ends the sending side, then reads and drops what the client still sends until it closes or
    // the lingering time is over.
    void close_gently() {
        now = phase::closing;
        idle_since = steady::now();
        error_code ignored;
        socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (server_.stopping)
            return finish();
        arm(linger);
        discard();
    }

    // Reads on the socket itself: over TLS too, what comes now is thrown away unread.
    void discard() {
        socket().async_read_some(asio::buffer(dropped_),
                                 [self = self()](error_code failed, std::size_t) {
                                     if (self->finished_)
                                         return;
                                     if (failed) {
                                         self->settled();
                                         return self->finish();
                                     }
                                     self->discard(); // within the lingering time armed before
                                 });
    }

    static constexpr std::size_t read_size = 64 * 1024;

    server_core& server_;
    Stream stream_;
    asio::steady_timer timer_;
    std::uint64_t armed_ = 0; // which arming the timer's handler belongs to
    bool timed_out_ = false;
    beast::flat_buffer buffer_;
    request_reader reader_{server_.limits.header_limit, server_.limits.header_lines,
                           server_.limits.body_limit};
    http_request& request_ = reader_.request();
    http_response response_;
    std::optional<http::response<http::string_body>> reply_;
    std::optional<http::response_serializer<http::string_body>> serializer_;
    steady::time_point deadline_, read_at_;
    unsigned version_ = 11;
    bool keep_ = false;
    bool finished_ = false;
    std::array<char, 4096> dropped_;
};

void server_core::accept() {
    // Each connection's socket comes with a strand of its own, on the threads that run `io`.
    acceptor.async_accept(asio::make_strand(io), [this](error_code failed, tcp::socket socket) {
        if (stopping || failed == asio::error::operation_aborted)
            return;
        if (failed) {
            // Out of descriptors, say: connections that end make room; try again soon.
            accept_again.expires_after(std::chrono::milliseconds(100));
            accept_again.async_wait([this](error_code cancelled) {
                if (!cancelled && !stopping)
                    accept();
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void server_core::admit(tcp::socket socket) {
    error_code failed;
    const tcp::endpoint peer = socket.remote_endpoint(failed);
    if (failed)
        return;
    std::string address = address_text(peer);
    socket.set_option(tcp::no_delay(true), failed);
    const auto start = [&](auto opened) {
        {
            const std::lock_guard guard(lock);
            const auto counted = per_address.find(opened->address);
            if (counted != per_address.end() && counted->second >= limits.connections_per_address &&
                !is_trusted(opened->address))
                return; // the socket closes as it goes
            if (connections.size() >= limits.max_connections && !close_one_idle())
                return;
            opened->place = connections.insert(connections.end(), opened.get());
            ++per_address[opened->address];
        }
        opened->start_soon();
    };
    if (tls)
        start(std::make_shared<connection<asio::ssl::stream<tcp::socket>>>(
            *this, asio::ssl::stream<tcp::socket>(std::move(socket), *tls), std::move(address)));
    else
        start(std::make_shared<connection<tcp::socket>>(*this, std::move(socket),
                                                        std::move(address)));
}

bool server_core::close_one_idle() {
    connection_base* longest = nullptr;
    for (connection_base* c : connections)
        if ((c->now == connection_base::phase::idle || c->now == connection_base::phase::closing) &&
            !c->evicted && (!longest || c->idle_since.load() < longest->idle_since.load()))
            longest = c;
    if (!longest)
        return false;
    // Until it has closed on its strand it still counts: the total may pass the cap by the few
    // connections told to make room and not yet gone.
    longest->evicted = true;
    longest->close_soon(false);
    return true;
}

void server_core::forget(connection_base& gone) {
    const std::lock_guard guard(lock);
    connections.erase(gone.place);
    const auto counted = per_address.find(gone.address);
    if (--counted->second == 0)
        per_address.erase(counted);
}

void server_core::stop_serving() {
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    accept_again.cancel();
    // Those with a request at a worker answer it first, then close.
    const std::lock_guard guard(lock);
    for (connection_base* c : connections)
        c->close_soon(true);
}

} // namespace

struct http_server::impl {
    impl(http_limits limits, handler handle, answered told)
        : core(std::move(limits), std::move(handle), std::move(told)) {}
    server_core core;
};

http_server::http_server(http_limits limits, handler handle, answered told)
    : impl_(std::make_unique<impl>(std::move(limits), std::move(handle), std::move(told))) {}

http_server::~http_server() = default;

int http_server::bind(const std::string& host, int port) {
    server_core& core = impl_->core;
    const std::string where = host + ":" + std::to_string(port);
    error_code failed;
    tcp::resolver resolver(core.io);
    const auto found =
        resolver.resolve(host, std::to_string(port),
                         tcp::resolver::passive | tcp::resolver::numeric_service, failed);
    if (failed || found.empty())
        throw std::runtime_error("cannot listen on " + where + ": no such address");
    const tcp::endpoint endpoint = *found.begin();
    // SO_REUSEADDR lets a restart bind while the last run's connections wait out their closing;
    // it does not let two programs listen on one port (SO_REUSEPORT would, and is not set).
    core.acceptor.open(endpoint.protocol(), failed);
    if (!failed)
        core.acceptor.set_option(tcp::acceptor::reuse_address(true), failed);
    if (!failed)
        core.acceptor.bind(endpoint, failed);
    if (!failed)
        core.acceptor.listen(asio::socket_base::max_listen_connections, failed);
    if (failed) {
        error_code ignored;
        core.acceptor.close(ignored);
        throw std::runtime_error("cannot listen on " + where + ": " +
                                 (failed == asio::error::address_in_use
                                      ? std::string("the port is in use (another instance?)")
                                      : failed.message()));
    }
    return core.acceptor.local_endpoint().port();
}

void http_server::run() {
    server_core& core = impl_->core;
    asio::post(core.accepting, [&core] {
        if (!core.stopping)
            core.accept();
    });
    std::vector<std::thread> more;
    for (unsigned i = 1; i < event_threads; ++i)
        more.emplace_back([&core] { core.io.run(); });
    core.io.run();
    for (std::thread& thread : more)
        thread.join();
    core.workers.join();
}

void http_server::stop() {
    server_core& core = impl_->core;
    asio::post(core.accepting, [&core] { core.stop_serving(); });
}

} // namespace tarquel::site
