// http-probe: one HTTPTransfer fetch from the command line, for trying a site or a proxy by hand.
//   http-probe [--post NAME:VALUE]... [--timeout SECONDS] [--proxy SERVER:PORT]
//              [--bytes | --file PATH] URL
// Prints "LastError=" and the failure text on the first line, then the body exactly as received
// (nothing more with --file). Exit status 0 when LastError is empty, 1 otherwise, 2 for usage.
#include "transport/HTTPTransfer.h"
#include "winservices/ansi.h"
#include "winservices/runtime_error.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>

using namespace tarquel;

namespace {

int usage() {
    std::fputs("usage: http-probe [--post NAME:VALUE]... [--timeout SECONDS] "
               "[--proxy SERVER:PORT] [--bytes | --file PATH] URL\n",
               stderr);
    return 2;
}

// A decimal number of at most nine digits.
bool number(const std::wstring& text, std::int32_t& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    value = std::stoi(text);
    return true;
}

void write_out(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

} // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    HTTPTransfer transfer;
    enum class mode { text, bytes, file } fetch = mode::text;
    std::wstring file;
    std::wstring url;
    std::int32_t value = 0;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == L"--post" && has_value) {
            transfer.PostItems().push_back(argv[++i]);
        } else if (argument == L"--timeout" && has_value) {
            if (!number(argv[++i], value))
                return usage();
            transfer.TimeOut(value);
        } else if (argument == L"--proxy" && has_value) {
            const std::wstring proxy = argv[++i];
            const std::size_t colon = proxy.rfind(L':');
            if (colon == std::wstring::npos)
                return usage();
            transfer.CustomProxySettings(true);
            transfer.UseProxy(true);
            if (!number(proxy.substr(colon + 1), value))
                return usage();
            transfer.ProxyServer(proxy.substr(0, colon));
            transfer.ProxyPort(value);
        } else if (argument == L"--bytes") {
            fetch = mode::bytes;
        } else if (argument == L"--file" && has_value) {
            fetch = mode::file;
            file = argv[++i];
        } else if (argument.starts_with(L"--") || !url.empty()) {
            return usage();
        } else {
            url = argument;
        }
    }
    if (url.empty())
        return usage();

    std::string body;
    try {
        switch (fetch) {
        case mode::text:
            body = to_ansi(transfer.GetURLAsString(url));
            break;
        case mode::bytes:
            if (const auto bytes = transfer.GetURLAsBytes(url))
                body.assign(bytes->begin(), bytes->end());
            break;
        case mode::file:
            transfer.GetURLAsFile(url, true, file);
            break;
        }
    } catch (const runtime_error& error) {
        write_out("LastError=" + to_ansi(transfer.LastError) + "\n");
        std::fprintf(stderr, "the fetch raised error %d\n", static_cast<int>(error.number()));
        return 1;
    }
    write_out("LastError=" + to_ansi(transfer.LastError) + "\n");
    write_out(body);
    return transfer.LastError.empty() ? 0 : 1;
}
