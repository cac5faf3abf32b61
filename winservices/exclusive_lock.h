#pragma once
// Holds an SRW lock exclusively for as long as it lives. SRW locks need no destruction, so the
// library's process-wide locks are plain statics that are safe at process detach.
#include <windows.h>

namespace tarquel {

class exclusive_lock {
  public:
    explicit exclusive_lock(SRWLOCK& lock) noexcept : lock_(lock) {
        ::AcquireSRWLockExclusive(&lock_);
    }
    exclusive_lock(const exclusive_lock&) = delete;
    exclusive_lock& operator=(const exclusive_lock&) = delete;
    ~exclusive_lock() { ::ReleaseSRWLockExclusive(&lock_); }

  private:
    SRWLOCK& lock_;
};

} // namespace tarquel
