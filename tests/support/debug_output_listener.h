#pragma once
// Receives what programs write to the debugger output, as a debug-output viewer does: through the
// system's shared buffer and its two events, for the length of a test. Only one listener can be
// open on a desktop at a time.
#include "winservices/unique_handle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarquel::test {

class debug_output_listener {
  public:
    debug_output_listener()
        : buffer_ready_(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")),
          data_ready_(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")),
          mapping_(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        buffer_size, L"DBWIN_BUFFER")),
          view_(mapping_ ? ::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, buffer_size)
                         : nullptr) {
        if (!buffer_ready_ || !data_ready_ || !view_) {
            ADD_FAILURE() << "the debugger output cannot be received";
            return;
        }
        reader_ = std::thread([this] { read(); });
    }
    debug_output_listener(const debug_output_listener&) = delete;
    debug_output_listener& operator=(const debug_output_listener&) = delete;
    ~debug_output_listener() {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        if (view_)
            ::UnmapViewOfFile(view_);
    }

    // What this process has written so far, one entry per write.
    std::vector<std::string> received() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

  private:
    static constexpr DWORD buffer_size = 4096;

    void read() {
        ::SetEvent(buffer_ready_.get());
        while (!stop_) {
            if (::WaitForSingleObject(data_ready_.get(), 50) != WAIT_OBJECT_0)
                continue;
            const auto* bytes = static_cast<const char*>(view_);
            DWORD process = 0;
            std::memcpy(&process, bytes, sizeof process);
            const char* text = bytes + sizeof process;
            const std::string message(text, ::strnlen(text, buffer_size - sizeof process));
            if (process == ::GetCurrentProcessId()) {
                const std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(message);
            }
            ::SetEvent(buffer_ready_.get());
        }
    }

    unique_handle buffer_ready_, data_ready_, mapping_;
    void* view_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread reader_;
};

} // namespace tarquel::test
