#include "transport/Transfer.h"

#include "transport/body_file.h"
#include "transport/form_encoding.h"
#include "transport/internet_error_texts.h"
#include "transport/request_target.h"
#include "transport/status_pattern.h"
#include "winservices/ansi.h"
#include "winservices/error_translation.h"
#include "winservices/error_trap.h"
#include "winservices/library_info.h"
#include "winservices/runtime_error.h"
#include "winservices/text_helpers.h"

#include <limits>
#include <optional>
#include <utility>

namespace tarquel {

namespace {

constexpr wchar_t module_name[] = L"Transfer";
constexpr std::int32_t internet_open_failed = static_cast<std::int32_t>(0x800407D1u);
constexpr DWORD chunk_size = 2048;

std::string user_agent() { return to_ansi(std::wstring(library_title) + L" " + library_version); }

// Limits connecting, sending and receiving on `handle` and the handles made from it.
void apply_time_out(HINTERNET handle, std::int32_t seconds) noexcept {
    if (seconds <= 0)
        return;
    constexpr std::int32_t longest = std::numeric_limits<DWORD>::max() / 1000;
    DWORD milliseconds = static_cast<DWORD>(seconds < longest ? seconds : longest) * 1000;
    for (const DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                               INTERNET_OPTION_RECEIVE_TIMEOUT})
        ::InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

// The proxies that a session opened with the system's settings uses, as WinINet names them;
// empty when it goes direct or the settings cannot be read.
std::wstring system_proxies(HINTERNET session) {
    // INTERNET_PROXY_INFO as the ANSI entry point fills it.
    struct proxy_info {
        DWORD access_type;
        const char* proxy;
        const char* bypass;
    };
    DWORD size = 0;
    if (::InternetQueryOptionA(session, INTERNET_OPTION_PROXY, nullptr, &size) ||
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < sizeof(proxy_info) ||
        size > 16 * 1024)
        return {};
    // Pointer-sized words, so that the structure at its start is aligned.
    std::vector<ULONG_PTR> buffer(size / sizeof(ULONG_PTR) + 1);
    if (!::InternetQueryOptionA(session, INTERNET_OPTION_PROXY, buffer.data(), &size))
        return {};
    const auto* info = reinterpret_cast<const proxy_info*>(buffer.data());
    if (info->access_type != INTERNET_OPEN_TYPE_PROXY || !info->proxy)
        return {};
    return from_ansi(info->proxy);
}

// The longest that one request may take in all when each wait may take `seconds`: connecting,
// sending and the answer each once. A server that keeps every wait short by sending a byte at a
// time, or that never answers the secure handshake (which WinINet does not time), cannot hold
// the caller beyond it.
ULONGLONG overall_limit_ms(std::int32_t seconds) noexcept {
    return 3ull * 1000ull * static_cast<ULONGLONG>(seconds);
}

// Whether the answer carried any header line after its status line. WinINet makes up a status
// line of its own for an answer that has none, and then no header follows it.
bool has_header_lines(HINTERNET request) {
    DWORD size = 0;
    if (::HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr) ||
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;
    std::string headers(size, '\0');
    if (!::HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &size, nullptr))
        return false;
    headers.resize(size);
    const std::size_t status_end = headers.find("\r\n");
    return status_end != std::string::npos && headers.size() > status_end + 4;
}

// The status code as the server wrote it; a text that is no number raises type mismatch, one
// beyond 32 bits overflow.
const char* verb_of(request_method method) noexcept {
    switch (method) {
    case request_method::get:
        return "GET";
    case request_method::post:
        return "POST";
    case request_method::put:
        return "PUT";
    case request_method::none:
        break;
    }
    return "";
}

std::int32_t status_number(const std::wstring& text) {
    if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        raise(error_number::type_mismatch, L"Type mismatch");
    std::int64_t value = 0;
    for (const wchar_t digit : text) {
        value = value * 10 + (digit - L'0');
        if (value > std::numeric_limits<std::int32_t>::max())
            raise_overflow();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

Transfer::Transfer() = default;

void Transfer::InitializeSession() {
    const proxy_choice proxy = choose_proxy(CustomProxySettings, UseProxy, ProxyServer, ProxyPort);
    const std::string agent = user_agent();
    const std::string proxy_name = to_ansi(proxy.proxy);
    // Closing a session closes the handles opened from it, so they go first, while their values
    // cannot yet belong to a handle opened later.
    stop_watching();
    hHttpOpenRequest.reset();
    hInternetConnect.reset();
    hInternetSession.reset(::InternetOpenA(
        agent.c_str(), proxy.access_type,
        proxy.access_type == INTERNET_OPEN_TYPE_PROXY ? proxy_name.c_str() : nullptr, nullptr, 0));
    if (!hInternetSession)
        raise(internet_open_failed,
              L"InternetOpen call failed, error " + std::to_wstring(::GetLastError()));
    apply_time_out(hInternetSession.get(), TimeOut);
    session_proxies_ = proxy.access_type == INTERNET_OPEN_TYPE_PROXY ? proxy.proxy
                       : proxy.access_type == INTERNET_OPEN_TYPE_PRECONFIG
                           ? system_proxies(hInternetSession.get())
                           : std::wstring();
    RequestMethod = request_method::get;
    mark_step(trace, L"session opened (InternetOpen, time-outs, proxies)");
}

void Transfer::TerminateSession() {
    with_error_trap(module_name, L"TerminateSession", [&](trap_line& line) {
        line.mark();
        stop_watching();
        hHttpOpenRequest.reset();
        hInternetConnect.reset();
        hInternetSession.reset();
    });
}

void Transfer::Reset() {
    with_error_trap(module_name, L"Reset", [&](trap_line& line) {
        line.mark();
        PostItems.clear();
        line.mark();
        RequestMethod = request_method::get;
    });
}

std::wstring Transfer::EncodeString(const std::wstring& Source) {
    return with_error_trap(module_name, L"EncodeString", [&](trap_line& line) {
        line.mark();
        return tarquel::EncodeString(Source);
    });
}

std::wstring Transfer::PostData() {
    return with_error_trap(module_name, L"PostData", [&](trap_line& line) {
        line.mark();
        return form_body(PostItems, tarquel::EncodeString);
    });
}

std::wstring Transfer::TranslateErrorCode(std::int32_t lErrorCode) {
    return with_error_trap(module_name, L"TranslateErrorCode", [&](trap_line& line) {
        line.mark();
        return internet_error_text(lErrorCode);
    });
}

void Transfer::ParseURL(const std::wstring& URL) {
    with_error_trap(module_name, L"ParseURL", [&](trap_line& line) {
        line.mark();
        url_target target = parse_url(URL);
        Host = std::move(target.host);
        Object = std::move(target.object);
        Port = target.port;
        Secure = target.secure;
        ValidURL = target.valid;
    });
}

std::wstring Transfer::GetQueryInfo(HINTERNET request, DWORD level) {
    return with_error_trap(module_name, L"GetQueryInfo", [&](trap_line& line) {
        line.mark();
        char text[1024];
        DWORD length = sizeof text;
        DWORD index = 0;
        if (!::HttpQueryInfoA(request, level, text, &length, &index))
            return std::wstring();
        line.mark();
        const std::wstring value =
            from_ansi(std::string_view(text, length < sizeof text ? length : 0));
        return std::wstring(text::trim_blanks(value));
    });
}

void Transfer::fail(DWORD error) {
    StatusCode = -1;
    StatusText = TranslateErrorCode(static_cast<std::int32_t>(error));
}

template <typename Call> BOOL Transfer::wait_for(Call&& call) noexcept {
    return watchdog_ ? watchdog_->blocking(std::forward<Call>(call)) : call();
}

template <typename Use> bool Transfer::while_open(Use&& use) {
    if (watchdog_)
        return watchdog_->while_open(std::forward<Use>(use));
    use();
    return true;
}

bool Transfer::timed_out() const noexcept { return watchdog_ && watchdog_->expired(); }

void Transfer::stop_watching() noexcept { watchdog_.reset(); }

DWORD Transfer::waited_error(DWORD error, ULONGLONG started) const noexcept {
    // Some WinINet implementations report a receive that ran into the time-out as a terminated
    // connection. A call that failed so only after waiting out the whole limit met the limit.
    constexpr ULONGLONG tick = 16; // the coarsest resolution of the tick count
    if (error == ERROR_INTERNET_CONNECTION_ABORTED && TimeOut > 0 &&
        ::GetTickCount64() - started + tick >= static_cast<ULONGLONG>(TimeOut) * 1000)
        return ERROR_INTERNET_TIMEOUT;
    return error;
}

void Transfer::GetStatus() {
    const char* verb = verb_of(RequestMethod);
    if (!hInternetSession)
        return fail(::GetLastError());
    if (!ValidURL)
        return fail(ERROR_INTERNET_INVALID_URL);
    // A new request closes the previous one; nothing reads from it any more.
    stop_watching();
    hHttpOpenRequest.reset();
    hInternetConnect.reset(::InternetConnectA(hInternetSession.get(), to_ansi(Host).c_str(), Port,
                                              nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!hInternetConnect)
        return fail(::GetLastError());
    apply_time_out(hInternetConnect.get(), TimeOut);
    // A secure request checks the server's certificate; no certificate error is ever waived.
    const DWORD flags = INTERNET_FLAG_RELOAD | (Secure ? INTERNET_FLAG_SECURE : 0);
    hHttpOpenRequest.reset(::HttpOpenRequestA(hInternetConnect.get(), verb, to_ansi(Object).c_str(),
                                              "HTTP/1.0", nullptr, nullptr, flags, 0));
    if (!hHttpOpenRequest)
        return fail(::GetLastError());
    apply_time_out(hHttpOpenRequest.get(), TimeOut);
    std::string body;
    if (RequestMethod == request_method::post) {
        static constexpr char header[] = "Content-Type: application/x-www-form-urlencoded\r\n";
        ::HttpAddRequestHeadersA(hHttpOpenRequest.get(), header, sizeof header - 1,
                                 HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
        // A tag is letters, digits and hyphens (the library's own table): it cannot break the
        // header line.
        if (!accept_language.empty()) {
            const std::string language = "Accept-Language: " + accept_language + "\r\n";
            ::HttpAddRequestHeadersA(hHttpOpenRequest.get(), language.c_str(),
                                     static_cast<DWORD>(language.size()),
                                     HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
        }
        body = prepared_body ? *prepared_body : to_ansi(PostData());
    }
    mark_step(trace, L"request opened (connect, request, headers, body encoded)");
    // The connection is made inside the send, so the limit starts before it.
    ULONGLONG limit = TimeOut > 0 ? overall_limit_ms(TimeOut) : 0;
    if (request_limit_ms > 0 && (limit == 0 || request_limit_ms < limit))
        limit = request_limit_ms;
    if (limit > 0) {
        std::vector<socket_peer> peers{{Host, Port}};
        for (url_target& proxy : proxy_servers(session_proxies_))
            peers.push_back({std::move(proxy.host), proxy.port});
        watchdog_.emplace(hHttpOpenRequest, limit, std::move(peers));
    }
    mark_step(trace, L"overall limit set");
    const ULONGLONG started = ::GetTickCount64();
    const BOOL sent = wait_for([&] {
        return RequestMethod == request_method::post
                   ? ::HttpSendRequestA(hHttpOpenRequest.get(), nullptr, 0, body.data(),
                                        static_cast<DWORD>(body.size()))
                   : ::HttpSendRequestA(hHttpOpenRequest.get(), nullptr, 0, nullptr, 0);
    });
    if (timed_out())
        return fail(ERROR_INTERNET_TIMEOUT);
    if (!sent)
        return fail(waited_error(::GetLastError(), started));
    mark_step(trace, L"sent and answered (HttpSendRequest)");
    if (!while_open([&] { read_status(); }))
        return fail(ERROR_INTERNET_TIMEOUT);
    mark_step(trace, L"status line and headers checked");
}

void Transfer::read_status() {
    // An answer without a status line is taken by WinINet for the headless answer of HTTP 0.9,
    // which would make any bytes at all a success.
    const std::wstring version = GetQueryInfo(hHttpOpenRequest.get(), HTTP_QUERY_VERSION);
    if (version.size() < 7 || version.compare(0, 7, L"HTTP/1.") != 0 ||
        !has_header_lines(hHttpOpenRequest.get()))
        return fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    StatusCode = status_number(GetQueryInfo(hHttpOpenRequest.get(), HTTP_QUERY_STATUS_CODE));
    if (StatusCode < 100 || StatusCode > 999)
        return fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    StatusText = GetQueryInfo(hHttpOpenRequest.get(), HTTP_QUERY_STATUS_TEXT);
}

template <typename Sink> bool Transfer::read_body(Sink&& sink, std::uint32_t limit) {
    char chunk[chunk_size];
    std::uint64_t total = 0;
    for (;;) {
        // A read waits for the whole chunk; asking first for what has arrived takes a slow body
        // as it comes.
        DWORD wanted = chunk_size;
        DWORD available = 0;
        if (wait_for([&] {
                return ::InternetQueryDataAvailable(hHttpOpenRequest.get(), &available, 0, 0);
            }) &&
            available > 0 && available < chunk_size)
            wanted = available;
        DWORD read = 0;
        const ULONGLONG started = ::GetTickCount64();
        const BOOL ok = wait_for(
            [&] { return ::InternetReadFile(hHttpOpenRequest.get(), chunk, wanted, &read); });
        const DWORD error = ok ? 0 : waited_error(::GetLastError(), started);
        if (timed_out()) {
            fail(ERROR_INTERNET_TIMEOUT);
            return false;
        }
        if (read > 0) {
            sink(chunk, read);
            total += read;
        }
        // A broken connection is a failed fetch, not a shorter body.
        if (!ok) {
            fail(error);
            return false;
        }
        if (read == 0)
            break;
        // The rest is never read, so what the server sends cannot grow the caller's memory.
        if (limit != 0 && total > limit) {
            body_too_long = true;
            return true;
        }
    }
    std::wstring length;
    if (!while_open(
            [&] { length = GetQueryInfo(hHttpOpenRequest.get(), HTTP_QUERY_CONTENT_LENGTH); })) {
        fail(ERROR_INTERNET_TIMEOUT);
        return false;
    }
    if (!length.empty() && length.find_first_not_of(L"0123456789") == std::wstring::npos &&
        length.size() < 20 && total < std::stoull(length)) {
        fail(ERROR_INTERNET_CONNECTION_ABORTED);
        return false;
    }
    mark_step(trace, L"body read");
    return true;
}

void Transfer::record_error() {
    const runtime_error error = current_runtime_error();
    StatusText = fetch_failure_text(error.number(), error.description());
    StatusCode = -1;
}

bool Transfer::request_answered(const std::wstring& URL, const std::wstring& RequiredStatus) {
    if (!hInternetSession)
        InitializeSession();
    Buffer = std::monostate();
    body_too_long = false;
    ParseURL(URL);
    GetStatus();
    return status_matches(std::to_wstring(StatusCode), RequiredStatus);
}

bool Transfer::GetURL(const std::wstring& URL, std::int32_t DataType,
                      const std::wstring& RequiredStatus) {
    const watch_ends_with_fetch watch{*this};
    try {
        if (!request_answered(URL, RequiredStatus))
            return false;
        std::string body;
        if (!read_body([&](const char* bytes, DWORD count) { body.append(bytes, count); },
                       body_limit))
            return false;
        if (body_too_long)
            body.clear();
        if (DataType == 0)
            Buffer = from_ansi(body);
        else
            Buffer = std::vector<std::uint8_t>(body.begin(), body.end());
        mark_step(trace, L"body converted");
        return true;
    } catch (...) {
        record_error();
        return false;
    }
}

bool Transfer::GetURLToFile(const std::wstring& URL, const std::wstring& Filename,
                            const std::wstring& RequiredStatus) {
    const watch_ends_with_fetch watch{*this};
    try {
        if (!request_answered(URL, RequiredStatus))
            return false;
        std::optional<body_file> file;
        try {
            file.emplace(Filename);
        } catch (const runtime_error& error) {
            StatusCode = error.number();
            StatusText = L"Open local file failed '" + error.description() + L"'";
            return false;
        }
        const bool complete = with_error_trap(module_name, L"GetURLToFile", [&](trap_line& line) {
            line.mark();
            return read_body([&](const char* bytes, DWORD count) { file->write(bytes, count); });
        });
        if (complete)
            file->keep();
        return complete;
    } catch (...) {
        record_error();
        return false;
    }
}

} // namespace tarquel
