// The reading of HTTP requests: any bytes are read as requests or refused, never anything worse;
// what is read keeps within the limits; and the same bytes split into pieces of any size (the
// first input byte chooses it) read as the same requests as when they come at once. (Where the
// bytes go wrong, the parser may see it only once more of them come: so one reading may refuse a
// request that the other still waits to complete; the requests read before agree.)
#include "site/http/request_reader.h"
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using tarquel::fuzz::check;
using tarquel::site::request_reader;

constexpr std::size_t header_limit = 2048, header_lines = 16, body_limit = 4096;

// A request read: method, target, header lines, body, kept alive.
using outcome = std::tuple<std::string, std::string, std::size_t, std::string, bool>;

// Every request of `input`, fed in pieces of `piece` bytes, as a connection would feed them.
std::vector<outcome> read_all(std::string_view input, std::size_t piece) {
    request_reader reader(header_limit, header_lines, body_limit);
    std::vector<outcome> read;
    std::string pending;
    std::size_t offset = 0;
    while (true) {
        if (offset < input.size()) {
            pending.append(input.substr(offset, piece));
            offset += piece;
        }
        const std::size_t used = reader.put(pending);
        check(used <= pending.size(), "a reader takes no more than it is given");
        pending.erase(0, used);
        if (reader.refusal())
            break;
        if (reader.done()) {
            const auto& request = reader.request();
            check(request.headers.size() <= header_lines, "a request keeps to its header lines");
            check(request.body.size() <= body_limit, "a request keeps to its body limit");
            read.emplace_back(request.method, request.target, request.headers.size(), request.body,
                              reader.keep_alive());
            reader.begin();
            continue;
        }
        if (offset >= input.size() && (used == 0 || pending.empty()))
            break; // the rest needs bytes that never come
    }
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t piece = 1 + data[0] % 97;
    const std::vector<outcome> pieces = read_all(input, piece);
    const std::vector<outcome> whole = read_all(input, input.size() + 1);
    for (std::size_t i = 0; i < std::min(pieces.size(), whole.size()); ++i)
        check(pieces[i] == whole[i], "bytes split anywhere read as the same requests");
    return 0;
}
