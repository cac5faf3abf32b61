#pragma once
// A diagnosis request that could not be delivered, kept on disk until a later exchange with the
// same site succeeds: the file's form and its reader, the names of the files in the folder of
// kept requests, and the limits on what is kept and on what one call sends. Free of the
// platform, so that the reader of these files (which anybody may put in the folder) is fuzzed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarquel {

// Times are UTC in 100-nanosecond ticks since 1601, as the system's file times count.
inline constexpr std::uint64_t ticks_per_second = 10'000'000;

// At most this many requests are kept per user; the oldest goes first.
inline constexpr std::size_t most_kept_requests = 50;
// A request kept longer than this is dropped unsent.
inline constexpr std::uint64_t kept_request_lifetime = 30ull * 24 * 60 * 60 * ticks_per_second;
// The largest request body kept: a report, its variable dump twice (as an item and in the
// report) and the escaping that can triple both stay well inside it.
inline constexpr std::size_t largest_kept_request = 8u * 1024 * 1024;
// The longest address or signature kept, in characters.
inline constexpr std::size_t longest_kept_field = 4096;
// The largest file of a kept request: its header lines and the largest body.
inline constexpr std::size_t largest_kept_file = largest_kept_request + 8 * longest_kept_field;
// A file being written, or a request claimed for sending, that is older than this was left by a
// process that ended before it finished: the write and the post each take seconds at most.
inline constexpr std::uint64_t abandoned_after = 10ull * 60 * ticks_per_second;

struct unsent_request {
    std::wstring address;   // the site's address the request was posted to
    std::wstring signature; // the error's signature, which names its stored diagnosis
    std::uint64_t kept_at = 0;
    std::string body; // the form body exactly as posted

    bool operator==(const unsent_request&) const = default;
};

// Why `request` cannot be kept (a line of text for the debugger output), or null when it can:
// a body that is empty, larger than largest_kept_request or not a form body's text (printable
// ASCII without blanks), an empty address, an address or signature beyond longest_kept_field,
// or a time that no file time can hold.
const char* why_not_kept(const unsent_request& request) noexcept;

// The file's bytes for a request that why_not_kept accepts: a first line naming the form, the
// lines "Address: ", "Signature: " (both with "%", controls and non-ASCII characters written as
// "%u" and four upper-case hexadecimal digits), "Kept: " (YYYY-MM-DDTHH:MM:SS.mmmZ) and
// "Length: " (the body's bytes in decimal), an empty line and the body; lines end in CR LF.
std::string write_unsent_request(const unsent_request& request);

// The request in `file`; none unless it is exactly what write_unsent_request writes for a
// request that why_not_kept accepts (a file cut short, empty, longer than it says or of any
// other form). Never raises beyond running out of memory.
std::optional<unsent_request> read_unsent_request(std::string_view file);

// Names in the folder of kept requests. A kept request is "u", its time, the process and a count
// of that process in hexadecimal, ".unsent"; while it is written it is that name with
// ".writing" in place of ".unsent"; while a process sends it, the kept name followed by ".",
// the time of the claim, "-", the process and ".claim".
std::wstring kept_file_name(std::uint64_t kept_at, std::uint32_t process, std::uint32_t count);
std::wstring writing_file_name(std::wstring_view kept_name);
std::wstring claimed_file_name(std::wstring_view kept_name, std::uint64_t claimed_at,
                               std::uint32_t process);

enum class unsent_file_kind { kept, writing, claimed, foreign };

struct unsent_file_name {
    unsent_file_kind kind = unsent_file_kind::foreign;
    std::wstring kept_name;  // the kept request's name (for a file being written, what it becomes)
    std::uint64_t since = 0; // when it was written or claimed
};

// What a name found in the folder is; anything not made by the functions above is foreign.
unsent_file_name classify_unsent_file(std::wstring_view name);

// One kept request found in the folder.
struct kept_request_entry {
    std::wstring name;
    std::uint64_t kept_at = 0;
};

struct kept_request_plan {
    std::vector<kept_request_entry> kept; // oldest first
    struct drop {
        std::wstring name;
        const char* why;
    };
    std::vector<drop> dropped;
};

// Which requests stay at `now`: none older than kept_request_lifetime, and of the rest the
// newest most_kept_requests; the others are dropped, the oldest of them first. A time ahead of
// `now` (a clock set back) counts as kept just now.
kept_request_plan plan_kept_requests(std::vector<kept_request_entry> entries, std::uint64_t now);

// What one call may spend on sending kept requests.
struct delivery_budget {
    std::size_t requests;
    std::uint64_t milliseconds;

    // Whether another request may be posted after `posted` of them and `elapsed_ms`.
    bool allows(std::size_t posted, std::uint64_t elapsed_ms) const noexcept {
        return posted < requests && elapsed_ms < milliseconds;
    }
    // The time left after `elapsed_ms`: the longest the next post may take.
    std::uint64_t left(std::uint64_t elapsed_ms) const noexcept {
        return elapsed_ms < milliseconds ? milliseconds - elapsed_ms : 0;
    }
};

inline constexpr delivery_budget kept_delivery_budget{5, 10'000};

} // namespace tarquel
