#pragma once
// The handles of this process at one moment, so that the I/O of a connection that a system
// library opens afterwards (WinINet keeps its sockets to itself) can be ended from another thread
// without touching any socket that was open before, nor one that goes anywhere else. Only handle
// values are kept: nothing is asked of a handle until the I/O is to be ended.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarquel {

// Where a connection goes: a host name or address literal (an IPv6 one in brackets or not) and a
// port.
struct socket_peer {
    std::wstring host;
    std::uint16_t port = 0;
};

class socket_census {
  public:
    // The handles open now, and the peers whose connections may be ended. Never fails: where
    // the system does not list a process's handles (ntdll's handle queries), the census is empty
    // and ends nothing.
    static socket_census take(std::vector<socket_peer> peers) noexcept;

    // Looks up the addresses of the peers, once: call it before the first cancel_io_of_newer_
    // sockets, where waiting for the system's resolver holds nobody up. A peer that does not
    // resolve is left out.
    void resolve_peers() noexcept;

    // Cancels the pending I/O (CancelIoEx) of every connected stream socket of the process that
    // was opened after the census and is connected to the address and port of one of the
    // peers, so that a call blocked on one returns with an error. Any other socket (a host's
    // download elsewhere, a connection its own server accepted) is left alone. Does nothing
    // when either listing fails or no peer resolved.
    void cancel_io_of_newer_sockets() const noexcept;

  private:
    std::vector<HANDLE> handles_; // sorted
    bool listed_ = false;
    std::vector<socket_peer> peers_;
    bool resolved_ = false;
    // The peers' socket addresses, each as the bytes of a sockaddr_in or sockaddr_in6.
    std::vector<std::string> addresses_;
};

} // namespace tarquel
