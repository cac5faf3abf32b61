#pragma once
// The library's HTTP client over WinINet: one request at a time, GET or form POST, the body kept
// in memory or written to a file. Failures of the internet calls are reported through
// StatusCode -1 and StatusText, never raised, except where a member says so.
#include "transport/request_watchdog.h"
#include "winservices/step_trace.h"
#include "winservices/unique_handle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarquel {

// The verb of a request: none until a session is opened, then GET unless a body is posted.
enum class request_method : std::int32_t { none = 0, get = 1, post = 2, put = 3 };

// The body of the latest successful GetURL: nothing, text or bytes.
using transfer_buffer = std::variant<std::monostate, std::wstring, std::vector<std::uint8_t>>;

class Transfer {
  public:
    Transfer();

  private:
    // Declared first so that they close last, after the handles opened from them.
    unique_hinternet hInternetSession;
    unique_hinternet hInternetConnect;
    unique_hinternet hHttpOpenRequest;

  public:
    std::int32_t StatusCode = 0;
    std::wstring StatusText;
    request_method RequestMethod = request_method::none;
    transfer_buffer Buffer;
    bool CustomProxySettings = false;
    bool UseProxy = false;
    std::wstring ProxyServer;
    std::int32_t ProxyPort = 0;
    // Seconds that connecting, sending and each wait for the answer may take before the request
    // fails with a time-out; 0 or less leaves the platform's own limits. Read at InitializeSession.
    // A request also ends with a time-out once it has taken three times as long in all, however
    // it was held up: a handshake never answered, a status line or body trickled a byte at a time.
    std::int32_t TimeOut = 0;

    // The items of the form body, each a name, a colon and a value.
    std::vector<std::wstring> PostItems;

    // Bytes of body that GetURL reads at most (0: any length). A longer body is not read on:
    // GetURL returns true with an empty Buffer and body_too_long set.
    std::uint32_t body_limit = 0;
    bool body_too_long = false;

    // The language tag a POST names in its Accept-Language header, when not empty: the language
    // the user reads, in which the site may answer.
    std::string accept_language;

    // A form body already encoded, which a POST sends in place of the one built from PostItems.
    std::optional<std::string> prepared_body;
    // When not 0, the longest the whole request may take, in milliseconds, where that is shorter
    // than three times TimeOut: what is left of a caller's own budget.
    std::uint64_t request_limit_ms = 0;
    // Told of the request's steps as they end (opened, connected, sent, answered, read), when set.
    step_trace* trace = nullptr;

    // Requests `URL` and, when the status code matches `RequiredStatus`, reads the whole body
    // into Buffer (text for DataType 0, bytes otherwise) and returns true. Any failure, raised
    // errors included, returns false with StatusCode -1 and the failure in StatusText.
    bool GetURL(const std::wstring& URL, std::int32_t DataType = 0,
                const std::wstring& RequiredStatus = {});
    // As GetURL, with the body written to `Filename` (an existing file is replaced; a body that
    // fails half-way leaves no file). A file that cannot be opened gives its error number in
    // StatusCode.
    bool GetURLToFile(const std::wstring& URL, const std::wstring& Filename,
                      const std::wstring& RequiredStatus = {});
    // Opens a new session with the proxy properties and TimeOut, and sets RequestMethod to GET.
    // Raises -2147219503 when the session cannot be opened.
    void InitializeSession();
    void TerminateSession();
    std::wstring EncodeString(const std::wstring& Source);
    // The form body built from PostItems.
    std::wstring PostData();
    // A new empty item collection and the verb back to GET.
    void Reset();
    std::wstring TranslateErrorCode(std::int32_t lErrorCode);

    // The variables in declaration order, for the variable dump.
    template <typename Writer> void list_variables(Writer& v) const {
        v.handle(L"hInternetSession", hInternetSession.get());
        v.handle(L"hInternetConnect", hInternetConnect.get());
        v.handle(L"hHttpOpenRequest", hHttpOpenRequest.get());
        v(L"Host", Host);
        v(L"Object", Object);
        v(L"StatusCode", StatusCode);
        v(L"StatusText", StatusText);
        v.external(L"RequestMethod");
        v.items(L"PostItems", PostItems);
        if (const auto* text = std::get_if<std::wstring>(&Buffer))
            v(L"Buffer", *text);
        else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&Buffer))
            v.bytes(L"Buffer", *bytes);
        else
            v.empty(L"Buffer");
        v(L"CustomProxySettings", CustomProxySettings);
        v(L"UseProxy", UseProxy);
        v(L"ProxyServer", ProxyServer);
        v(L"ProxyPort", ProxyPort);
        v(L"TimeOut", TimeOut);
    }

  private:
    void GetStatus();
    std::wstring GetQueryInfo(HINTERNET request, DWORD level);
    void ParseURL(const std::wstring& URL);

    void fail(DWORD error);
    // The error of a call that began at `started` (GetTickCount64).
    DWORD waited_error(DWORD error, ULONGLONG started) const noexcept;
    // Runs a blocking call on the current request within its overall limit.
    template <typename Call> BOOL wait_for(Call&& call) noexcept;
    // Runs `use`, which reads the current request's headers, unless its overall limit has passed.
    template <typename Use> bool while_open(Use&& use);
    // The status line and headers of the answer that has arrived, checked.
    void read_status();
    // Whether the current request has run out of its overall limit; its handle is then closed.
    bool timed_out() const noexcept;
    // Ends the watch over the current request, before its handles are reused or closed.
    void stop_watching() noexcept;
    // Ends the watch when a fetch returns, on every path.
    struct watch_ends_with_fetch {
        Transfer& transfer;
        ~watch_ends_with_fetch() { transfer.stop_watching(); }
    };
    // Reads the body of the current request in 2048-byte chunks into `sink`; false (with the
    // failure in the status) when the connection ends before the whole body has arrived. Past
    // `limit` bytes (0: none) it stops with body_too_long set.
    template <typename Sink> bool read_body(Sink&& sink, std::uint32_t limit = 0);
    void record_error();
    // Sends the request for URL; true when its status matches RequiredStatus.
    bool request_answered(const std::wstring& URL, const std::wstring& RequiredStatus);

    std::wstring Host;
    std::wstring Object;
    std::uint16_t Port = 80;
    bool Secure = false;
    bool ValidURL = true;
    // Where the connections of the session go besides the requests' servers: the proxies it was
    // opened with (its own, or the system's), as WinINet names them.
    std::wstring session_proxies_;
    // The overall limit of the current request, while it runs. Declared after the handles, so
    // that it stops before they close.
    std::optional<request_watchdog> watchdog_;
};

} // namespace tarquel
