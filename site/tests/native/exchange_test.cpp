// The exchange and the notification address over HTTP, in process.
#include "site_fixture.h"

#include "diagnosis/diagnosis_reply.h"

namespace tarquel::site::testing {
namespace {

// Splits at CRLF and drops the separators. A reply that ends in CRLF gives no empty last line,
// because start then equals the size and the loop stops; an empty reply gives no lines at all.
std::vector<std::string> lines_of(const std::string& reply) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < reply.size()) {
        const std::size_t end = reply.find("\r\n", start);
        // Without a further CRLF end is npos, and substr cuts the huge count down to what is left
        // of the reply.
        lines.push_back(reply.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return lines;
}

const char* form = "application/x-www-form-urlencoded";

TEST(Exchange, RecordsTheReportAndAnswersInTheReplyGrammar) {
    // Each test serves a site of its own, whose incident numbers begin at 1; that is why the
    // numbers can be written out in the expectations.
    served_site site;
    auto first = site.client().Post("/diagnose", library_body(library_items()), form);
    ASSERT_TRUE(first);
    EXPECT_EQ(200, first->status);
    const auto lines = lines_of(first->body);
    // Eight lines of grammar and at least one of the page; asserted, since the checks below index
    // into the vector.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ("<!-- error response", lines[0]);
    EXPECT_EQ("incidentid:1", lines[1]);
    EXPECT_EQ("repeatincident:False", lines[2]);
    EXPECT_EQ("articlefound:False", lines[3]);
    EXPECT_EQ("isfixavailable:False", lines[4]);
    EXPECT_EQ("isresolutionavailable:False", lines[5]);
    EXPECT_EQ("end error response -->", lines[6]);
    EXPECT_EQ("<!-- start detail page -->", lines[7]);
    EXPECT_NE(std::string::npos, first->body.find("Incident 1: Orders error 9"));

    // Looks past the reply at the stored row. The signature joins project, version, module,
    // routine, line and error number with underscores, and the address is that of the client's
    // connection, not a field of the form.
    const auto stored = site.db.incidents().incident(1);
    ASSERT_TRUE(stored);
    EXPECT_EQ("Orders_1.2.0_modPrint_PrintAll_120_9", stored->signature);
    EXPECT_EQ("127.0.0.1", stored->address);
    EXPECT_EQ("ann@example.com", stored->report.user_email);
    EXPECT_EQ("<ErrorReport>\r\n</ErrorReport>\r\n", stored->report.report);

    // The same items get a number of their own but count as a repeat. The report made with Other
    // gets the next number and is no repeat, so repetition goes by signature and not by the
    // sender.
    auto second = site.client().Post("/diagnose", library_body(library_items()), form);
    ASSERT_TRUE(second);
    EXPECT_NE(std::string::npos, second->body.find("\r\nincidentid:2\r\nrepeatincident:True\r\n"));
    auto other = site.client().Post("/diagnose", library_body(library_items(L"Other")), form);
    ASSERT_TRUE(other);
    EXPECT_NE(std::string::npos, other->body.find("\r\nincidentid:3\r\nrepeatincident:False\r\n"));

    // One log line per post, in the order posted; the first names the incident its reply
    // announced.
    const auto log = site.log_lines(3);
    ASSERT_EQ(3u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("path=\"/diagnose\" status=200"));
    EXPECT_NE(std::string::npos, log[0].find(" incident=1"));
}

TEST(Exchange, StaffsDiagnosisReachesTheNextReply) {
    served_site site;
    // The error must have been reported once before a diagnosis can be saved for it under 1. The
    // second post of the same items then has to be answered with that diagnosis.
    ASSERT_TRUE(site.client().Post("/diagnose", library_body(library_items()), form));
    diagnosis answer;
    answer.status = "fixed";
    answer.fix_url = "https://orders.example/fix";
    answer.action = "Retry";
    const article written[] = {{"en", "<html><body>Install 1.2.1</body></html>"}};
    site.db.diagnoses().save(1, answer, "2024-01-01T00:00:00Z", written);
    auto reply = site.client().Post("/diagnose", library_body(library_items()), form);
    ASSERT_TRUE(reply);
    // Copying char by char is enough here, as the article and the values set above are ASCII.
    std::wstring wide(reply->body.begin(), reply->body.end());
    // The context is empty, so the target checked for the second action can only have come from
    // the reply.
    const auto read = tarquel::read_diagnosis_reply(wide, {});
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(L"2", read.incident);
    EXPECT_EQ(L"Retry", read.Action);
    ASSERT_EQ(2u, read.actions.size());
    EXPECT_EQ(L"https://orders.example/fix", read.actions[1].target);
    EXPECT_NE(std::string::npos,
              reply->body.find("\r\n<html><body>Install 1.2.1</body></html>\r\n"));
}

TEST(Exchange, ARefreshIsRecordedAsSuch) {
    served_site site;
    auto items = library_items();
    // Relies on IsRefresh being the last item of the fixture's list. If another item stood there,
    // the report would carry IsRefresh twice, and a field given twice is refused.
    items.back() = L"IsRefresh:True";
    ASSERT_TRUE(site.client().Post("/diagnose", library_body(items), form));
    EXPECT_TRUE(site.db.incidents().incident(1)->report.is_refresh);
}

TEST(Notification, RecordsAnAddressOncePerSignature) {
    served_site site;
    // Two posts of one error make incidents 1 and 2 under a single signature. Asking through 1 and
    // then through 2 (%32) must therefore leave one request, the second answer saying that the
    // address is already recorded.
    ASSERT_TRUE(site.client().Post("/diagnose", library_body(library_items()), form));
    ASSERT_TRUE(site.client().Post("/diagnose", library_body(library_items()), form));
    // As the library writes it: both values escaped.
    const std::string query = "/notify?IncidentID=%31&emailaddress=ann%40example%2Ecom";
    auto first = site.client().Get(query);
    ASSERT_TRUE(first);
    EXPECT_EQ(200, first->status);
    EXPECT_NE(std::string::npos, first->body.find("ann@example.com"));
    auto again = site.client().Get("/notify?IncidentID=%32&emailaddress=ann%40example%2Ecom");
    ASSERT_TRUE(again);
    EXPECT_EQ(200, again->status);
    EXPECT_NE(std::string::npos, again->body.find("already recorded"));
    const auto requests = site.db.notifications().requests(0, 10);
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("ann@example.com", requests[0].email);

    // 400 stands for a request that can't be read or lacks a value, 404 for a well-formed number
    // with no incident behind it: %39%39 is 99, while only 1 and 2 exist. The address with %0D%0A
    // would add a header line of its own to a mail, and a number given twice is refused rather
    // than one of the two chosen.
    const struct {
        const char* target;
        int status;
    } refused[] = {
        {"/notify", 400},
        {"/notify?IncidentID=%31", 400},
        {"/notify?IncidentID=%39%39&emailaddress=ann%40example%2Ecom", 404},
        {"/notify?IncidentID=x&emailaddress=ann%40example%2Ecom", 400},
        {"/notify?IncidentID=%31&emailaddress=ann%40example%2Ecom%0D%0ABcc%3A%20b%40c%2Ede", 400},
        {"/notify?IncidentID=%31&IncidentID=%32&emailaddress=ann%40example%2Ecom", 400},
        {"/notify?IncidentID=%3", 400},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.target);
        auto answer = site.client().Get(c.target);
        ASSERT_TRUE(answer);
        EXPECT_EQ(c.status, answer->status);
        // Exactly one line feed: a refusal is a single line of text, even when the address sent
        // held line breaks.
        EXPECT_EQ(1, std::count(answer->body.begin(), answer->body.end(), '\n'));
    }
}

TEST(Health, AnswersWhileTheStoreCanBeReached) {
    served_site site;
    auto health = site.client().Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(200, health->status);
    EXPECT_EQ("ok\n", health->body);
    // The address is there for GET; a POST to it is answered 404, not 405.
    auto posted = site.client().Post("/health", "", form);
    ASSERT_TRUE(posted);
    EXPECT_EQ(404, posted->status);
}

} // namespace
} // namespace tarquel::site::testing
