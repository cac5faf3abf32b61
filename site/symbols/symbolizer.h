#pragma once
// Addresses in symbol files turned into functions and source lines by LLVM's symbolizer, one
// long-lived child process that answers on its standard input and output. Each question has a
// time limit; a child that misses it, answers out of form or ends is ended and started afresh
// for the next question. Answers are cached, at most `cache_size` of them.
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarquel::site {

// One place of an address: the innermost (an inlined function's) first, then each function it
// was inlined into.
struct source_place {
    std::string function;
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct symbolizer_settings {
    std::string program = "llvm-symbolizer-14";
    std::chrono::milliseconds time_limit{5000};
    std::size_t cache_size = 4096;
    // Symbol files the child has opened before it is started afresh, which closes them: it keeps
    // every file it has read in memory.
    std::size_t files_open = 32;
};

// Answer lines read at most, and the longest line: a deeper inlining or a longer name is no
// answer the page could use.
inline constexpr std::size_t most_places = 32;
inline constexpr std::size_t most_answer_line = 4096;

class symbolizer {
  public:
    explicit symbolizer(symbolizer_settings settings = {});
    ~symbolizer();
    symbolizer(const symbolizer&) = delete;
    symbolizer& operator=(const symbolizer&) = delete;

    // The places of `address` (an address of the file's own image, from its preferred base) in
    // the symbol file `path`: empty when the file does not know the address; nothing when the
    // symbolizer cannot be started or gives no answer in time. Safe to call from any thread;
    // questions take turns. Never throws but for std::bad_alloc.
    std::optional<std::vector<source_place>> places(const std::string& path, std::uint64_t address);

  private:
    bool start();
    void stop() noexcept;
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
    std::optional<std::vector<source_place>> ask(const std::string& path, std::uint64_t address);

    symbolizer_settings settings_;
    std::mutex turn_;
    pid_t child_ = -1;
    int socket_ = -1;
    std::string pending_; // read beyond the last line
    std::set<std::string> opened_;
    using cache_key = std::pair<std::string, std::uint64_t>;
    std::list<cache_key> recent_; // most recent first
    std::map<cache_key, std::pair<std::vector<source_place>, std::list<cache_key>::iterator>>
        cache_;
};

// The places in an answer of llvm-symbolizer (pairs of lines: a function, then file:line:column,
// up to an empty line, which is not part of `lines`); nothing when a line is out of form. "??"
// for an unknown function or file gives an empty field.
std::optional<std::vector<source_place>>
parse_symbolizer_answer(const std::vector<std::string>& lines);

} // namespace tarquel::site
