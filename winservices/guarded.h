#pragma once
// A value that threads of several apartments read and write at once: every read is a copy made
// under the value's lock, every write replaces it under the lock, so no reader sees half a write.
#include <mutex>
#include <utility>

namespace tarquel {

template <typename T> class guarded {
  public:
    guarded() = default;
    guarded(const guarded&) = delete;
    guarded& operator=(const guarded&) = delete;

    // Both raise out of memory when the copy cannot be made.
    T get() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return value_;
    }
    operator T() const { return get(); }

    void set(T value) {
        const std::lock_guard<std::mutex> hold(lock_);
        // The old value goes after the lock: its destructor needs none.
        std::swap(value_, value);
    }
    guarded& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    // Puts `value` in place and hands back what was there.
    T exchange(T value) {
        const std::lock_guard<std::mutex> hold(lock_);
        std::swap(value_, value);
        return value;
    }

  private:
    mutable std::mutex lock_;
    T value_{};
};

} // namespace tarquel
