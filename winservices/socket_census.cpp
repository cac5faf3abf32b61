#include "winservices/socket_census.h"

#include "winservices/module_function.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace tarquel {

namespace {

// What ntdll lists for the handles of one process (ProcessHandleInformation, Windows 8 on).
struct process_handle_entry {
    HANDLE HandleValue;
    ULONG_PTR HandleCount;
    ULONG_PTR PointerCount;
    ACCESS_MASK GrantedAccess;
    ULONG ObjectTypeIndex;
    ULONG HandleAttributes;
    ULONG Reserved;
};

// What it lists for the handles of every process (SystemExtendedHandleInformation), for systems
// whose process query does not list handles (Windows 7, Wine).
struct system_handle_entry {
    PVOID Object;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR HandleValue;
    ULONG GrantedAccess;
    USHORT CreatorBackTraceIndex;
    USHORT ObjectTypeIndex;
    ULONG HandleAttributes;
    ULONG Reserved;
};

// Both lists begin with the number of entries and a reserved word.
struct handle_list_head {
    ULONG_PTR NumberOfHandles;
    ULONG_PTR Reserved;
};

constexpr ULONG process_handle_information = 51;
constexpr ULONG system_extended_handle_information = 64;
constexpr LONG info_length_mismatch = static_cast<LONG>(0xC0000004);
// A system with millions of handles is not worth listing for one connection.
constexpr std::size_t largest_list = std::size_t{64} << 20;

using query_process_function = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
using query_system_function = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);

// Runs `query` (buffer, size, needed size) with a buffer that grows until the list fits; the
// buffer holds pointer-sized words, so the entries in it are aligned.
template <typename Query> bool query_list(Query query, std::vector<ULONG_PTR>& buffer) {
    std::size_t size = std::size_t{64} << 10;
    while (size <= largest_list) {
        buffer.assign(size / sizeof(ULONG_PTR), 0);
        ULONG needed = 0;
        const LONG status = query(buffer.data(), static_cast<ULONG>(size), &needed);
        if (status >= 0)
            return true;
        if (status != info_length_mismatch)
            return false;
        // The list may grow between two queries.
        size = std::max<std::size_t>(size * 2, std::size_t{needed} + needed / 4);
    }
    return false;
}

// The entries of a list that `query_list` filled; none when it claims more than it holds.
template <typename Entry>
const Entry* entries(const std::vector<ULONG_PTR>& buffer, std::size_t& count) {
    const auto* head = reinterpret_cast<const handle_list_head*>(buffer.data());
    const std::size_t room = (buffer.size() * sizeof(ULONG_PTR) - sizeof *head) / sizeof(Entry);
    count = head->NumberOfHandles <= room ? head->NumberOfHandles : 0;
    return reinterpret_cast<const Entry*>(head + 1);
}

// The handle values of this process, sorted; false when the system does not list them.
bool process_handles(std::vector<HANDLE>& handles) {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    std::vector<ULONG_PTR> buffer;
    std::size_t count = 0;
    handles.clear();
    const auto query_process =
        find_function<query_process_function>(ntdll, "NtQueryInformationProcess");
    if (query_process && query_list(
                             [&](void* list, ULONG size, ULONG* needed) {
                                 return query_process(::GetCurrentProcess(),
                                                      process_handle_information, list, size,
                                                      needed);
                             },
                             buffer)) {
        const auto* list = entries<process_handle_entry>(buffer, count);
        for (std::size_t i = 0; i < count; ++i)
            handles.push_back(list[i].HandleValue);
    } else {
        const auto query_system =
            find_function<query_system_function>(ntdll, "NtQuerySystemInformation");
        if (!query_system || !query_list(
                                 [&](void* list, ULONG size, ULONG* needed) {
                                     return query_system(system_extended_handle_information, list,
                                                         size, needed);
                                 },
                                 buffer))
            return false;
        const ULONG_PTR self = ::GetCurrentProcessId();
        const auto* list = entries<system_handle_entry>(buffer, count);
        for (std::size_t i = 0; i < count; ++i)
            if (list[i].UniqueProcessId == self)
                handles.push_back(reinterpret_cast<HANDLE>(list[i].HandleValue));
    }
    std::sort(handles.begin(), handles.end());
    return true;
}

// Winsock for the length of a scope; the sockets of other modules need it started in this
// module's name too before they can be asked anything.
class winsock_session {
  public:
    winsock_session() noexcept {
        WSADATA data;
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    winsock_session(const winsock_session&) = delete;
    winsock_session& operator=(const winsock_session&) = delete;
    ~winsock_session() {
        if (started_)
            ::WSACleanup();
    }
    explicit operator bool() const noexcept { return started_; }

  private:
    bool started_ = false;
};

// The family, port and address of a socket address, as compared; empty for other families.
std::string address_key(const sockaddr* address) {
    const auto bytes = [](const auto& value) {
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return "4" + bytes(v4->sin_port) + bytes(v4->sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return "6" + bytes(v6->sin6_port) + bytes(v6->sin6_addr);
    }
    return {};
}

// The peer of a connected stream socket, as address_key gives it; empty for anything else.
std::string connected_peer(HANDLE handle) {
    const auto socket = reinterpret_cast<SOCKET>(handle);
    int type = 0;
    int length = sizeof type;
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) != 0 ||
        type != SOCK_STREAM)
        return {};
    sockaddr_storage peer{};
    int peer_length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
        return {};
    return address_key(reinterpret_cast<const sockaddr*>(&peer));
}

} // namespace

socket_census socket_census::take(std::vector<socket_peer> peers) noexcept {
    socket_census census;
    try {
        census.peers_ = std::move(peers);
        census.listed_ = process_handles(census.handles_);
    } catch (...) {
        // Out of memory: an empty census, which ends nothing.
        census.listed_ = false;
    }
    return census;
}

void socket_census::resolve_peers() noexcept {
    if (resolved_ || !listed_)
        return;
    resolved_ = true;
    try {
        const winsock_session winsock;
        if (!winsock)
            return;
        for (const socket_peer& peer : peers_) {
            std::wstring host = peer.host;
            if (host.size() > 2 && host.front() == L'[' && host.back() == L']')
                host = host.substr(1, host.size() - 2);
            ADDRINFOW hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            ADDRINFOW* found = nullptr;
            if (::GetAddrInfoW(host.c_str(), std::to_wstring(peer.port).c_str(), &hints, &found) !=
                0)
                continue;
            for (const ADDRINFOW* entry = found; entry; entry = entry->ai_next)
                if (std::string key = address_key(entry->ai_addr); !key.empty())
                    addresses_.push_back(std::move(key));
            ::FreeAddrInfoW(found);
        }
    } catch (...) {
        // Out of memory: the peers that did not resolve have no connection ended.
    }
}

void socket_census::cancel_io_of_newer_sockets() const noexcept {
    if (!listed_ || addresses_.empty())
        return;
    try {
        std::vector<HANDLE> now;
        if (!process_handles(now))
            return;
        const winsock_session winsock;
        if (!winsock)
            return;
        for (const HANDLE handle : now) {
            if (std::binary_search(handles_.begin(), handles_.end(), handle))
                continue;
            const std::string peer = connected_peer(handle);
            if (!peer.empty() &&
                std::find(addresses_.begin(), addresses_.end(), peer) != addresses_.end())
                ::CancelIoEx(handle, nullptr);
        }
    } catch (...) {
        // Out of memory: nothing is cancelled, and the call goes on waiting as it would anyway.
    }
}

} // namespace tarquel
