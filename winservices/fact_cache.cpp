#include "winservices/fact_cache.h"

#include "winservices/exclusive_lock.h"

#include <windows.h>

#include <map>
#include <memory>

namespace tarquel {

namespace {

// More files than any "DLLVersions" setting names, and more volumes than a machine mounts; beyond
// it the kept answers start afresh, so that a host asking about ever new files cannot grow the
// cache without end.
constexpr std::size_t most_kept_files = 64;

struct kept_resource {
    ULARGE_INTEGER size{};
    FILETIME last_write{};
    std::vector<unsigned char> resource;
};

struct cache {
    constant_facts facts;
    std::map<std::string, kept_resource> resources;
    std::map<std::string, bool> volumes; // by root
    unique_hmodule psapi;
};

SRWLOCK lock = SRWLOCK_INIT;
// A plain pointer, freed by release_fact_cache before an unload (as the rest of the library-wide
// state), never by a static destructor at process detach.
cache* held = nullptr; // guarded by lock

// The cache, made on first use; only under the lock.
cache& held_cache() {
    if (!held)
        held = new cache;
    return *held;
}

bool is_full_path(const std::string& file) {
    const bool drive = file.size() >= 3 && file[1] == ':' && file[2] == '\\';
    const bool share = file.size() >= 2 && file[0] == '\\' && file[1] == '\\';
    return drive || share;
}

std::vector<unsigned char> read_version_resource(const std::string& file) {
    const DWORD size = ::GetFileVersionInfoSizeA(file.c_str(), nullptr);
    std::vector<unsigned char> resource(size);
    if (size == 0 || !::GetFileVersionInfoA(file.c_str(), 0, size, resource.data()))
        resource.clear();
    return resource;
}

bool same_file(const kept_resource& kept, const WIN32_FILE_ATTRIBUTE_DATA& now) {
    return kept.size.LowPart == now.nFileSizeLow && kept.size.HighPart == now.nFileSizeHigh &&
           ::CompareFileTime(&kept.last_write, &now.ftLastWriteTime) == 0;
}

} // namespace

namespace fact_cache_detail {

template <typename T> std::optional<T> kept(std::optional<T> constant_facts::*fact) {
    const exclusive_lock hold(lock);
    return held ? held->facts.*fact : std::nullopt;
}

template <typename T> T keep(std::optional<T> constant_facts::*fact, T value) {
    const exclusive_lock hold(lock);
    std::optional<T>& slot = held_cache().facts.*fact;
    if (!slot)
        slot = std::move(value);
    return *slot;
}

template std::optional<std::optional<os_version>>
kept(std::optional<std::optional<os_version>> constant_facts::*);
template std::optional<os_version> keep(std::optional<std::optional<os_version>> constant_facts::*,
                                        std::optional<os_version>);
template std::optional<std::wstring> kept(std::optional<std::wstring> constant_facts::*);
template std::wstring keep(std::optional<std::wstring> constant_facts::*, std::wstring);
template std::optional<bool> kept(std::optional<bool> constant_facts::*);
template bool keep(std::optional<bool> constant_facts::*, bool);

std::optional<bool> kept_volume(const std::string& root) {
    const exclusive_lock hold(lock);
    if (!held)
        return std::nullopt;
    const auto found = held->volumes.find(root);
    return found == held->volumes.end() ? std::nullopt : std::optional<bool>(found->second);
}

bool keep_volume(const std::string& root, bool keeps) {
    const exclusive_lock hold(lock);
    std::map<std::string, bool>& volumes = held_cache().volumes;
    if (volumes.size() >= most_kept_files && volumes.find(root) == volumes.end())
        volumes.clear();
    return volumes.emplace(root, keeps).first->second;
}

} // namespace fact_cache_detail

std::vector<unsigned char> version_resource(const std::string& file) {
    WIN32_FILE_ATTRIBUTE_DATA now{};
    if (!is_full_path(file) || !::GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &now))
        return read_version_resource(file);
    {
        const exclusive_lock hold(lock);
        if (held) {
            const auto found = held->resources.find(file);
            if (found != held->resources.end() && same_file(found->second, now))
                return found->second.resource;
        }
    }
    // The size and time are taken before the read: a file changed in between is kept with the
    // older ones and read again at the next call.
    std::vector<unsigned char> resource = read_version_resource(file);
    const exclusive_lock hold(lock);
    std::map<std::string, kept_resource>& resources = held_cache().resources;
    if (resources.size() >= most_kept_files && resources.find(file) == resources.end())
        resources.clear();
    kept_resource& entry = resources[file];
    entry.size.LowPart = now.nFileSizeLow;
    entry.size.HighPart = now.nFileSizeHigh;
    entry.last_write = now.ftLastWriteTime;
    entry.resource = resource;
    return resource;
}

HMODULE psapi_module(unique_hmodule& loaded) {
    if (platform_replaced()) {
        loaded.reset(current_platform().load_library("psapi.dll"));
        return loaded.get();
    }
    {
        const exclusive_lock hold(lock);
        if (held && held->psapi)
            return held->psapi.get();
    }
    // Loaded outside the lock, which the loader's lock must never wait for.
    loaded.reset(current_platform().load_library("psapi.dll"));
    if (!loaded)
        return nullptr;
    const exclusive_lock hold(lock);
    cache& kept = held_cache();
    // A second thread that loaded it too frees its own reference with `loaded`.
    if (!kept.psapi)
        kept.psapi = std::move(loaded);
    return kept.psapi.get();
}

void release_fact_cache() noexcept {
    const exclusive_lock hold(lock);
    delete held;
    held = nullptr;
}

} // namespace tarquel
