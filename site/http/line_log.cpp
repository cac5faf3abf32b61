#include "site/http/line_log.h"

#include "site/logic/utc_time.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tarquel::site {

namespace {

using steady = std::chrono::steady_clock;

// A pipe that polls writable takes PIPE_BUF bytes without blocking; so writes go in pieces of
// that size, and the writer looks at its deadline between them.
constexpr std::size_t piece = 4096;

} // namespace

line_log::line_log(int fd, std::size_t capacity)
    : fd_(fd), capacity_(capacity), writer_([this] { write_out(); }) {}

line_log::~line_log() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
        give_up_ = steady::now() + std::chrono::seconds(2);
    }
    more_.notify_one();
    writer_.join();
}

void line_log::write(const std::string& line) {
    {
        const std::lock_guard guard(lock_);
        if (buffered_ + line.size() + 1 > capacity_) {
            ++dropped_;
            ++dropped_unsaid_;
            return;
        }
        lines_.push_back(line + "\n");
        buffered_ += line.size() + 1;
    }
    more_.notify_one();
}

std::uint64_t line_log::dropped() const {
    const std::lock_guard guard(lock_);
    return dropped_;
}

void line_log::write_out() {
    std::unique_lock guard(lock_);
    while (true) {
        more_.wait(guard, [this] { return stopping_ || !lines_.empty(); });
        if (lines_.empty())
            return; // stopping, and everything is written
        std::string text;
        if (dropped_unsaid_) {
            text = "time=" + utc_text(clock::now()) +
                   " log_lines_dropped=" + std::to_string(dropped_unsaid_) + "\n";
            dropped_unsaid_ = 0;
        }
        while (!lines_.empty()) {
            text += lines_.front();
            lines_.pop_front();
        }
        buffered_ = 0;
        guard.unlock();
        const bool written = send(text);
        guard.lock();
        if (!written)
            return; // stopping, and the output took nothing for two seconds
    }
}

bool line_log::send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        pollfd ready{fd_, POLLOUT, 0};
        const int got = ::poll(&ready, 1, 100);
        if (got == 0 || (got < 0 && errno == EINTR)) {
            const std::lock_guard guard(lock_);
            if (steady::now() >= give_up_)
                return false;
            continue;
        }
        if (got < 0 || (ready.revents & (POLLERR | POLLNVAL)))
            return true; // an output that cannot be written: nothing to wait for
        const ssize_t wrote = ::write(fd_, text.data() + done, std::min(piece, text.size() - done));
        if (wrote < 0 && errno != EINTR && errno != EAGAIN)
            return true;
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    return true;
}

} // namespace tarquel::site
