#pragma once
// The handles of this process at one moment, so that the I/O of a connection that a system
// library opens afterwards (WinINet keeps its sockets to itself) can be ended from another thread
// without touching any socket that was open before. Only handle values are kept: nothing is asked
// of a handle until the I/O is to be ended.
#include <windows.h>

#include <vector>

namespace tarquel {

class socket_census {
  public:
    // The handles open now. Never fails: where the system does not list a process's handles
    // (ntdll's handle queries), the census is empty and ends nothing.
    static socket_census take() noexcept;

    // Cancels the pending I/O (CancelIoEx) of every connected stream socket of the process that
    // was opened after the census, so that a call blocked on one returns with an error. Does
    // nothing when either listing fails.
    void cancel_io_of_newer_sockets() const noexcept;

  private:
    std::vector<HANDLE> handles_; // sorted
    bool listed_ = false;
};

} // namespace tarquel
