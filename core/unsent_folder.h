#pragma once
// The current user's folder of diagnosis requests kept unsent, beside the stored diagnoses: each
// request written whole or not at all, the folder held to its limits, and a request claimed by
// one process at a time while it is sent. Whatever is dropped is written to the debugger output.
#include "core/unsent_request.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarquel {

// "Tarquel\Unsent Reports\" in the current user's application-data folder; the second form in
// `data_folder`, as library_data_folder gave it.
std::wstring unsent_folder();
std::wstring unsent_folder(const std::wstring& data_folder);

// Writes "<library title>: unsent diagnosis request <name> <what>" to the debugger output, where
// an administrator sees what became of a request that nobody is asked about. Never raises.
void write_unsent_note(const std::wstring& name, const char* what) noexcept;

// The system's time now, as a file time.
std::uint64_t file_time_now() noexcept;

// Keeps `request` (its time is taken as it is) under a new name: written under a temporary name
// and renamed once complete, so that a process that ends half-way leaves nothing that is read as
// a request. Then holds the folder to its limits. False, and written down, when it was not kept.
// Never raises.
bool keep_request(const unsent_request& request) noexcept;

// A kept request in the folder.
struct kept_request_found {
    std::wstring name;
    std::uint64_t kept_at = 0;
    std::wstring address;
};

// The kept requests, oldest first, once the folder holds only what belongs there: files of any
// other name or form, or that cannot be read, are removed, and so are requests older than 30
// days and those beyond the 50 newest; a write or a claim that its process abandoned is removed
// or put back. A file being written or sent by another process is left alone, and so is
// anything that is not a regular file of the folder itself (a link, whatever its name): only
// the folder's own files are ever read as requests or deleted. Never raises; nothing when the
// folder cannot be listed. `folder` is unsent_folder()'s answer.
std::vector<kept_request_found> tidy_kept_requests(const std::wstring& folder) noexcept;

// Whether `folder` (unsent_folder()'s answer) holds any file at all: when it holds none, there is
// nothing to tidy or send. Never raises.
bool holds_files(const std::wstring& folder) noexcept;

// A kept request that this process has claimed for sending by renaming it, so that another
// process sending at the same time passes it by. Unless it is removed, it is put back under its
// kept name when this goes.
class claimed_request {
  public:
    // Claims the kept request `kept_name` of `folder` (unsent_folder()'s answer) and reads it;
    // none when another process has it, or when it cannot be read or has another form (then it
    // is removed and written down).
    static std::optional<claimed_request> claim(const std::wstring& folder,
                                                const std::wstring& kept_name) noexcept;

    claimed_request(claimed_request&& other) noexcept;
    claimed_request& operator=(claimed_request&&) = delete;
    ~claimed_request();

    const unsent_request& request() const noexcept { return request_; }
    // The request has been delivered: it goes.
    void remove() noexcept;

  private:
    claimed_request(std::wstring folder, std::wstring kept_name, std::wstring claimed_name,
                    unsent_request request);

    std::wstring folder_;
    std::wstring kept_name_;
    std::wstring claimed_name_; // empty once removed or moved from
    unsent_request request_;
};

} // namespace tarquel
