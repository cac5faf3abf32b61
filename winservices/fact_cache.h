#pragma once
// What cannot change while the process lives, read once and kept for as long as the library is
// loaded: the platform's version, the Windows and system folders, the host program's file and
// company. Beside them the version resources of files, kept per path and read again when the
// file's size or last write time has changed. Only the real platform's answers are kept: while a
// test has put another platform in place, every fact is read afresh. Several apartments may ask
// at once, so the cache is locked.
#include "winservices/platform.h"
#include "winservices/unique_handle.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarquel {

// Each fact is empty until it is first read.
struct constant_facts {
    std::optional<std::optional<os_version>> platform_version; // inside: none when the call failed
    std::optional<std::wstring> windows_directory;
    std::optional<std::wstring> system_directory;
    std::optional<std::wstring> host_program;
    std::optional<std::wstring> host_company;
    std::optional<bool> on_wow64; // this process: a 32-bit one on 64-bit Windows
    std::optional<std::wstring> own_application_data; // of the process's own user
};

namespace fact_cache_detail {

// The kept value of `fact`, if it has one; copies it under the cache's lock.
template <typename T> std::optional<T> kept(std::optional<T> constant_facts::*fact);
// Keeps `value` as `fact` unless another thread has kept one first; returns the kept value.
template <typename T> T keep(std::optional<T> constant_facts::*fact, T value);

} // namespace fact_cache_detail

// The kept answer of `fact`; `read()` gives it on first use (outside the lock, so a second thread
// may read it too: both read the same). Raises what `read` raises, and out of memory.
template <typename T, typename Read>
T read_once(std::optional<T> constant_facts::*fact, Read&& read) {
    if (platform_replaced())
        return read();
    if (std::optional<T> known = fact_cache_detail::kept(fact))
        return std::move(*known);
    return fact_cache_detail::keep(fact, read());
}

// As read_once, for a text that may be missing: an empty answer is not kept, and is read again at
// the next call.
template <typename Read>
std::wstring read_once_found(std::optional<std::wstring> constant_facts::*fact, Read&& read) {
    if (platform_replaced())
        return read();
    if (std::optional<std::wstring> known = fact_cache_detail::kept(fact))
        return std::move(*known);
    std::wstring value = read();
    return value.empty() ? value : fact_cache_detail::keep(fact, std::move(value));
}

namespace fact_cache_detail {

std::optional<bool> kept_volume(const std::string& root);
bool keep_volume(const std::string& root, bool keeps);

} // namespace fact_cache_detail

// Whether the volume mounted at `root` keeps named streams beside a file's data: `read()` gives
// it once per root, as for the facts above. The file system of a mounted volume cannot change,
// and asking it costs a round to the system's mount manager.
template <typename Read> bool volume_keeps_named_streams(const std::string& root, Read&& read) {
    if (platform_replaced())
        return read();
    if (const std::optional<bool> known = fact_cache_detail::kept_volume(root))
        return *known;
    return fact_cache_detail::keep_volume(root, read());
}

// The version resource of `file` (the ANSI path the version functions are given): empty when
// the file has none. A full path is kept with the file's size and last write time and read
// again when either has changed; a name without a folder is looked for by the system's search
// order, which can change, so it is read at every call.
std::vector<unsigned char> version_resource(const std::string& file);

// psapi.dll, for the process list: loaded at its first use and kept, as loading and freeing it
// at every report costs about a millisecond. While a test has put another platform in place, the
// platform loads it afresh into `loaded`, which holds it for the use. Null when it cannot be
// loaded.
HMODULE psapi_module(unique_hmodule& loaded);

// Forgets everything kept (psapi.dll is freed); the next use reads afresh. Not from DllMain: it
// frees memory under a lock that a running call may hold.
void release_fact_cache() noexcept;

} // namespace tarquel
