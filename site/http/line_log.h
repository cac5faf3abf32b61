#pragma once
// A log for an output that may not be read: lines go into a bounded buffer that a thread of its
// own writes out, so that no request ever waits for its line. When the buffer is full (the reader
// of standard output stopped reading) a line is dropped and counted; once lines go out again, a
// line "log_lines_dropped=N" says how many were lost since the last such line.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tarquel::site {

class line_log {
  public:
    // Writes to `fd` (left open), holding at most `capacity` bytes of lines not yet written.
    explicit line_log(int fd, std::size_t capacity = 1024 * 1024);
    // Writes what the buffer holds, waiting at most two seconds for an output that takes nothing.
    ~line_log();
    line_log(const line_log&) = delete;
    line_log& operator=(const line_log&) = delete;

    // Queues `line` (a newline is added), or drops it when the buffer is full. Never waits on the
    // output.
    void write(const std::string& line);
    // The lines dropped so far.
    std::uint64_t dropped() const;

  private:
    void write_out();
    // Writes `text` whole unless the output takes nothing until `give_up`; false then.
    bool send(const std::string& text);

    const int fd_;
    const std::size_t capacity_;
    mutable std::mutex lock_;
    std::condition_variable more_;
    std::deque<std::string> lines_;
    std::size_t buffered_ = 0;
    std::uint64_t dropped_ = 0, dropped_unsaid_ = 0;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point give_up_ = std::chrono::steady_clock::time_point::max();
    std::thread writer_;
};

} // namespace tarquel::site
