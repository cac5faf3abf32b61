// Bad input of every kind: each gets a 4xx with a one-line reason, nothing is half written, and
// the site goes on serving.
#include "site_fixture.h"

namespace tarquel::site::testing {
namespace {

// Content-Length is taken from the body itself, so a body that is bad by content still arrives as
// a well-framed request. The body comes last, which lets a caller find the header's length by
// subtraction.
std::string post(const std::string& path, const std::string& body,
                 const std::string& extra_headers = "") {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

// The prefix "HTTP/1.1 " is 9 characters long, so the status is the three characters from position
// 9: "HTTP/1.1 400 Bad Request" gives 400. No answer, or one that starts otherwise, gives 0.
int status_of(const std::string& answer) {
    return answer.size() > 12 && answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3))
                                                                 : 0;
}

// The first blank line ends the header, and the 4 skips its two CR LF pairs. An answer without one
// has an empty body.
std::string body_of(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// Takes the list by value, so the caller's stays as it was. The index counts from zero and must
// lie within the list; the item replaces the whole "Name:value" text there, not only the value.
std::string with(std::vector<std::wstring> items, std::size_t index, std::wstring item) {
    items[index] = std::move(item);
    return library_body(items);
}

// Counts by listing, so the number is right only up to a million incidents, far more than a test
// here stores.
std::int64_t incidents(served_site& site) {
    return static_cast<std::int64_t>(site.db.lists().newest_incidents(1000000).size());
}

TEST(BadInput, EachRequestIsRefusedWithAOneLineReasonOrTakenWhole) {
    server_settings settings;
    // All cases come from one address within moments; a low limit would answer the later ones with
    // 429 instead of the status under test.
    settings.reports_per_minute = 1000;
    settings.read_timeout = std::chrono::seconds(1);
    settings.keep_alive = std::chrono::seconds(1);
    served_site site(settings);
    const std::string good = library_body(library_items());
    // The order matters: the cases taken with 200 become incidents 1 to 4, and the checks after
    // the loop read 2, 3 and 4 by number. Another 200 case before the CR LF one would shift them.
    // Texts with a NUL are given an explicit length, as the literal would otherwise end at it:
    // "ErrorDescription:" is 17 characters, and a, NUL and b make 20.
    const struct {
        const char* what;
        std::string request;
        // 0 stands for a request that may be refused with a status of 400 or more or get no answer
        // at all.
        int status; // 200: taken as one incident
    } cases[] = {
        {"a good report", post("/diagnose", good), 200},
        {"a truncated body", post("/diagnose", good.substr(0, good.size() / 2) + "%4"), 400},
        {"a malformed body", post("/diagnose", "no pairs at all"), 400},
        {"an empty body", post("/diagnose", ""), 400},
        {"a field given twice", post("/diagnose", good + "&UserNotes=%31"), 400},
        {"a signature field of 100,000 characters",
         post("/diagnose", with(library_items(), 3, L"Routine:" + std::wstring(100000, L'r'))),
         400},
        {"NUL bytes",
         post("/diagnose", with(library_items(), 6, std::wstring(L"ErrorDescription:a\0b", 20))),
         200},
        {"a raw NUL byte", post("/diagnose", good + std::string("&X=\0", 4)), 400},
        {"bytes that are not UTF-8 (1252 text)",
         post("/diagnose", with(library_items(), 16, L"UserNotes:\xC3\x28 \xE9\x80\x81")), 200},
        {"raw high bytes", post("/diagnose", good + "&UserNotes=\xE9"), 400},
        {"CR LF in every value",
         post("/diagnose",
              library_body({L"ProjectName:Or\r\nders", L"ProjectVersion:1\r\n",
                            L"Module:\r\nend error response -->", L"Routine:R", L"LineNumber:1",
                            L"ErrorNumber:2", L"UserNotes:a\r\n\r\nb"})),
         200},
        {"a line number that is no number",
         post("/diagnose", with(library_items(), 4, L"LineNumber:1e3")), 400},
        {"a 9 MB body", post("/diagnose", std::string(9 * 1024 * 1024, 'A')), 413},
        {"an unknown path", post("/other", good), 404},
        {"GET on the exchange", "GET /diagnose HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         405},
        {"POST on the notification address", post("/notify", good), 405},
        {"DELETE on the exchange",
         "DELETE /diagnose HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
        {"an unknown method", "BREW /diagnose HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         501},
        {"no HTTP at all", "\x16\x03\x01\x02garbage\r\n\r\n", 400},
        {"a header line of 20,000 bytes",
         "GET /notify HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n", 0},
    };
    // Grows only with the 200 cases and is compared after every case, so a refused request that
    // still stored something fails under its own name.
    std::int64_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = site.raw(c.request);
        if (c.status == 0) {
            EXPECT_TRUE(answer.empty() || status_of(answer) >= 400) << answer.substr(0, 200);
        } else {
            EXPECT_EQ(c.status, status_of(answer)) << answer.substr(0, 300);
        }
        if (c.status == 200) {
            ++expected;
            // The reply's lines stay the grammar's: every line ends in CR LF, none is empty before
            // the detail page, and each item line has its key.
            const std::string reply = body_of(answer);
            const std::size_t detail = reply.find("<!-- start detail page -->\r\n");
            // Ends the test if the marker is missing, since the position is used to cut the reply
            // just below.
            ASSERT_NE(std::string::npos, detail);
            EXPECT_EQ(std::string::npos, reply.substr(0, detail).find("\r\n\r\n"));
            EXPECT_EQ(std::string::npos, reply.find("\r\n\r\n"));
            // Each CR or LF must belong to a CR LF pair. For a CR at 7 the comparison starts at 7,
            // for the LF at 8 it steps back one and starts at 7 too, so a lone one of either kind
            // fails.
            for (std::size_t i = 0; i < reply.size(); ++i)
                if (reply[i] == '\n' || reply[i] == '\r')
                    ASSERT_TRUE(reply.compare(i - (reply[i] == '\n'), 2, "\r\n") == 0) << i;
        } else if (c.status >= 400) {
            // Exactly one newline and fewer than 200 bytes: the reason is a single short line,
            // even where the body sent was 9 MB.
            const std::string reason = body_of(answer);
            EXPECT_EQ(1, std::count(reason.begin(), reason.end(), '\n')) << reason;
            EXPECT_LT(reason.size(), 200u);
        }
        EXPECT_EQ(expected, incidents(site));
    }
    const auto nul = site.db.incidents().incident(2);
    ASSERT_TRUE(nul);
    // PostgreSQL's text holds no NUL: that store keeps it as U+FFFD.
    EXPECT_EQ(site.db.shared() ? std::string("a\xEF\xBF\xBD"
                                             "b")
                               : std::string("a\0b", 3),
              nul->report.description);
    // The notes come back as UTF-8 of their Windows-1252 reading: C3 and E9 become two bytes each,
    // 80 becomes the euro sign (E2 82 AC), and 81, which that code page leaves undefined, is kept
    // as U+0081.
    EXPECT_EQ("\xC3\x83( \xC3\xA9\xE2\x82\xAC\xC2\x81",
              site.db.incidents().incident(3)->report.user_notes);
    // The signature joins the project, version, module, routine, line and error number with
    // underscores and keeps the CR LF inside the values; only the reply, checked in the loop, must
    // keep its lines whole.
    EXPECT_EQ("Or\r\nders_1\r\n_\r\nend error response -->_R_1_2",
              site.db.incidents().incident(4)->signature);
}

// The read timeout of 1 second starts anew with each read, so a slow but steady sender never
// reaches it. The deadline of 2 seconds covers the request as a whole.
TEST(BadInput, ARequestThatTricklesIsCutAtItsDeadline) {
    using std::chrono::milliseconds;
    server_settings settings;
    settings.read_timeout = std::chrono::seconds(1);
    settings.request_deadline = std::chrono::seconds(2);
    served_site site(settings);
    const std::string good = library_body(library_items());
    const std::string request = post("/diagnose", good);
    // The length of the header alone, sent at once in the first case so that only the body
    // trickles.
    const std::size_t header = request.size() - good.size();
    // Every byte comes well within the wait for each read; only the whole request's deadline
    // can end these, long before the last byte would arrive.
    const struct {
        const char* what;
        std::string request;
        std::size_t at_once;
        milliseconds pause_per_byte;
        int status; // 0: cut at the deadline (an answer of 408 or 400, or none)
    } cases[] = {
        {"a body one byte each 40 ms", request, header, milliseconds(40), 0},
        {"a header one byte each 200 ms", request, 0, milliseconds(200), 0},
        {"a header one byte each 20 ms, whole within the deadline",
         "GET /notify HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 0, milliseconds(20), 400},
    };
    // The header at 200 ms a byte has over 130 bytes and would need more than 26 seconds. The
    // short GET has 52 bytes and needs about 1.04 seconds at 20 ms each, within the deadline, so
    // its 400 answers the request itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = site.raw(c.request, c.pause_per_byte, c.at_once);
        const auto took = std::chrono::steady_clock::now() - start;
        if (c.status == 0) {
            // The lower bound sits a little under the 2 seconds to allow for timer slack; the
            // upper one leaves room for a busy machine and still shows that the last byte was not
            // waited for.
            EXPECT_GE(took, milliseconds(1900));
            EXPECT_LT(took, milliseconds(4000));
            EXPECT_TRUE(answer.empty() || status_of(answer) == 408 || status_of(answer) == 400)
                << answer.substr(0, 200);
        } else {
            EXPECT_EQ(c.status, status_of(answer)) << answer.substr(0, 200);
        }
        EXPECT_EQ(0, incidents(site));
    }
}

TEST(BadInput, ABodyCutShortByTheClientKeepsNothing) {
    server_settings settings;
    settings.read_timeout = std::chrono::seconds(1);
    served_site site(settings);
    const std::string good = library_body(library_items());
    const std::string request = post("/diagnose", good);
    // Content-Length still promises the whole body, so the server is left 10 bytes short and must
    // not store the part it has.
    site.raw(request.substr(0, request.size() - 10));
    EXPECT_EQ(0, incidents(site));
    // The same request sent whole is taken, so the cut alone was the reason nothing was kept, and
    // the site still serves.
    EXPECT_EQ(200, status_of(site.raw(request)));
}

TEST(BadInput, TooManyReportsFromOneAddressAreRefused) {
    server_settings settings;
    settings.reports_per_minute = 3;
    served_site site(settings);
    const std::string request = post("/diagnose", library_body(library_items()));
    // Three identical reports use up the limit and count as three incidents; the fourth gets 429
    // and adds none.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(200, status_of(site.raw(request)));
    EXPECT_EQ(429, status_of(site.raw(request)));
    EXPECT_EQ(3, incidents(site));
}

} // namespace
} // namespace tarquel::site::testing
