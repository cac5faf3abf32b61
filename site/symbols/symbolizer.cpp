/*
 * Turns an address into source places by writing one question line to a child process and reading
 * its answer lines from the same socket. places() holds turn_ throughout, tries the cache, then
 * calls ask(), which starts a child if none runs, sends the question and gathers lines through
 * read_line() up to an empty one for parse_symbolizer_answer(). Answers carry no mark of their
 * question, so the stream must stay in step: after a failed ask() the child is stopped.
 */
#include "site/symbols/symbolizer.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarquel::site {

namespace {

// The whole text must be one decimal number that fits 32 bits: "12" gives 12, while "", "12x",
// "-1" and "4294967296" give nothing.
std::optional<std::uint32_t> whole(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<source_place>>
parse_symbolizer_answer(const std::vector<std::string>& lines) {
    // Lines come in pairs, so 64 lines, or 32 places, is the most accepted.
    if (lines.empty() || lines.size() % 2 != 0 || lines.size() > 2 * most_places)
        return std::nullopt;
    std::vector<source_place> places;
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        const std::string& location = lines[i + 1];
        const std::size_t second = location.rfind(':');
        const std::size_t first = second == std::string::npos || second == 0
                                      ? std::string::npos
                                      : location.rfind(':', second - 1);
        if (lines[i].empty() || first == std::string::npos)
            return std::nullopt;
        const auto line = whole(std::string_view(location).substr(first + 1, second - first - 1));
        const auto column = whole(std::string_view(location).substr(second + 1));
        if (!line || !column)
            return std::nullopt;
        source_place place;
        place.function = lines[i] == "??" ? "" : lines[i];
        place.file = location.substr(0, first) == "??" ? "" : location.substr(0, first);
        place.line = *line;
        place.column = *column;
        // A pair with neither function nor file tells nothing and is dropped, so an answer of
        // unknowns alone becomes an empty list, which is still an answer.
        if (place.function.empty() && place.file.empty())
            continue;
        places.push_back(std::move(place));
    }
    return places;
}

symbolizer::symbolizer(symbolizer_settings settings) : settings_(std::move(settings)) {}

symbolizer::~symbolizer() { stop(); }

bool symbolizer::start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // One end of the pair serves as both standard input and output. The copies dup2 makes lose the
    // close-on-exec flag, so they last into the child's program.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The site's sockets are not the child's: a client's connection it held open would stay
    // open after the site closed it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string program = settings_.program;
    std::string inlines = "--inlines";
    char* arguments[] = {program.data(), inlines.data(), nullptr};
    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, program.c_str(), &actions, nullptr, arguments, environ);
    // The parent's copy of ends[1] has to go too: while it stayed open, the child's exit would not
    // show as end of stream in read_line().
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return false;
    }
    child_ = child;
    socket_ = ends[0];
    // Bytes left from an earlier child would be taken for this one's answer, and a new child has
    // opened no file yet.
    pending_.clear();
    opened_.clear();
    return true;
}

void symbolizer::stop() noexcept {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        // The child is waited for so that it does not remain as a zombie; a signal may interrupt
        // the wait, which is then repeated.
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (socket_ >= 0)
        ::close(socket_);
    child_ = -1;
    socket_ = -1;
}

std::optional<std::string> symbolizer::read_line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // One read may bring several lines, so what is already held is used up before the socket
        // is asked again.
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        // Without a line end in sight, reading stops here, so pending_ never grows past 4096 +
        // 4096 bytes.
        if (pending_.size() > most_answer_line)
            return std::nullopt;
        // Worked out anew each round, so interrupted polls and partial lines do not extend the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready{socket_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::vector<source_place>> symbolizer::ask(const std::string& path,
                                                         std::uint64_t address) {
    // With 32 files opened, a question about a 33rd ends the child, while one about a file already
    // opened keeps it. start() then empties opened_.
    if (opened_.size() >= settings_.files_open && !opened_.contains(path))
        stop();
    if (child_ < 0 && !start())
        return std::nullopt;
    opened_.insert(path);
    char hex[32];
    const auto [end, error] = std::to_chars(hex, hex + sizeof hex, address, 16);
    (void)error;
    const std::string question = "CODE \"" + path + "\" 0x" + std::string(hex, end) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + settings_.time_limit;
    std::size_t sent = 0;
    // A stream socket may take only part of the question. MSG_NOSIGNAL makes a child that has gone
    // an error here instead of a SIGPIPE that would end the process.
    while (sent < question.size()) {
        const ssize_t wrote =
            ::send(socket_, question.data() + sent, question.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return std::nullopt;
        sent += static_cast<std::size_t>(wrote);
    }
    std::vector<std::string> lines;
    for (;;) {
        auto line = read_line(deadline);
        // A 65th line is still stored, but whatever follows it refuses the answer, so a child that
        // never sends an empty line cannot fill memory.
        if (!line || lines.size() > 2 * most_places)
            return std::nullopt;
        if (line->empty())
            break;
        lines.push_back(std::move(*line));
    }
    return parse_symbolizer_answer(lines);
}

std::optional<std::vector<source_place>> symbolizer::places(const std::string& path,
                                                            std::uint64_t address) {
    // A path the question's line could not carry is no file of the symbol store.
    if (path.find_first_of("\"\n\r") != std::string::npos)
        return std::nullopt;
    const std::lock_guard<std::mutex> guard(turn_);
    const cache_key key(path, address);
    if (const auto found = cache_.find(key); found != cache_.end()) {
        // Moves the key to the front without copying; splice keeps list iterators valid, so the
        // one held in cache_ still points to it.
        recent_.splice(recent_.begin(), recent_, found->second.second);
        return found->second.first;
    }
    auto answer = ask(path, address);
    if (!answer) {
        // Out of time or out of form: what the child says next would answer this question.
        stop();
        return std::nullopt;
    }
    // Must come before the eviction below, which would otherwise take back() of an empty list.
    if (settings_.cache_size == 0)
        return answer;
    // cache_ and recent_ hold the same keys, so both drop the least recently used one. The map
    // entry goes first, as its key is read from the list. Empty answers are cached too, failures
    // are not.
    if (cache_.size() >= settings_.cache_size) {
        cache_.erase(recent_.back());
        recent_.pop_back();
    }
    recent_.push_front(key);
    cache_.emplace(key, std::pair(*answer, recent_.begin()));
    return answer;
}

} // namespace tarquel::site
