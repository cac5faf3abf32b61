// The exchange's request handlers in process, against a store in memory: any body is answered
// with a reply in the grammar (200) or a one-line refusal (400), and every reply's lines end in
// CR LF with no empty line; the query of a notification request likewise.
#include "site/exchange/exchange.h"
#include "site/store/sqlite_database.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using tarquel::fuzz::check;

tarquel::site::store& memory_store() {
    static tarquel::site::store db(std::make_unique<tarquel::site::sqlite_database>(":memory:"));
    return db;
}

void check_refusal(const tarquel::site::http_answer& answer) {
    check(answer.status == 400 || answer.status == 404, "a refusal is 400 or 404");
    check(answer.body.find('\n') == answer.body.size() - 1, "a refusal is one line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::site;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const http_answer report =
        answer_report(memory_store(), input, "127.0.0.1", "2024-01-01T00:00:00Z");
    if (report.status == 200) {
        const std::string& reply = report.body;
        check(reply.find("\r\n\r\n") == std::string::npos, "no empty line in a reply");
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (reply[i] == '\n')
                check(i > 0 && reply[i - 1] == '\r', "a line feed ends a line");
            if (reply[i] == '\r')
                check(i + 1 < reply.size() && reply[i + 1] == '\n', "a CR ends a line");
        }
        check(reply.find("\r\nend error response -->\r\n<!-- start detail page -->\r\n") !=
                  std::string::npos,
              "the markers close the items");
    } else {
        check_refusal(report);
    }
    // A limit no run of the fuzzer reaches: the query is what is tried here.
    static rate_limit unlimited(std::size_t(-1) / 4, std::chrono::seconds(60));
    const http_answer notification = answer_notification_request(
        memory_store(), unlimited, input, "127.0.0.1", "2024-01-01T00:00:00Z");
    if (notification.status != 200)
        check_refusal(notification);
    return 0;
}
