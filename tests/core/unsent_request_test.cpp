// The kept request's file, the names in the folder of kept requests, which requests stay, and the
// budget of one call.
#include "core/unsent_request.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace std::string_literals;

// 2026-12-24T16:41:00.123Z as a file time.
constexpr std::uint64_t christmas_eve = 134'426'040'601'230'000ull;
// File times count 100-nanosecond ticks, so a day is 864,000,000,000 of them.
constexpr std::uint64_t one_day = 24ull * 60 * 60 * ticks_per_second;

// The other tests start from this request and change one thing at a time. Its body is already
// form-encoded and 65 bytes long, the number that the expected file and the rows about the length
// rely on.
unsent_request typical_request() {
    return {L"http://127.0.0.1:8080/diagnose?script=down", L"Orders_1.2.0_modPrint_PrintAll_120_11",
            christmas_eve, "ProjectName=Orders&ProjectVersion=%31%2E%32%2E%30&IsRefresh=False"};
}

// A title with the form's number comes first, then four named fields in a fixed order, an empty
// line and the body. The body has no line end after it, and the length counts its bytes alone. The
// time is written to the millisecond.
TEST(UnsentRequest, TheFileSaysWhatItHoldsLineByLine) {
    EXPECT_EQ("Tarquel unsent diagnosis request 1\r\n"
              "Address: http://127.0.0.1:8080/diagnose?script=down\r\n"
              "Signature: Orders_1.2.0_modPrint_PrintAll_120_11\r\n"
              "Kept: 2026-12-24T16:41:00.123Z\r\n"
              "Length: 65\r\n"
              "\r\n"
              "ProjectName=Orders&ProjectVersion=%31%2E%32%2E%30&IsRefresh=False",
              write_unsent_request(typical_request()));
}

TEST(UnsentRequest, WhatIsWrittenReadsBackUnchanged) {
    // Takes a fresh typical request, lets the given function change it and returns it, so each row
    // differs from the typical one only where it says so.
    const auto with = [](auto change) {
        unsent_request request = typical_request();
        change(request);
        return request;
    };
    const struct {
        const char* row;
        unsent_request request;
    } rows[] = {
        {"typical", typical_request()},
        {"empty signature", with([](unsent_request& r) { r.signature.clear(); })},
        {"blanks, percent, non-ASCII, NUL and a lone surrogate", with([](unsent_request& r) {
             // Blanks, percent signs and characters outside printable ASCII need an escape to fit
             // on a header line.
             r.address = L"http://site.example/a b%20\u00e9\u4e2d";
             // The s suffix keeps the text after the NUL, which a plain pointer would lose. The
             // "%u0041" at the end is ordinary text that looks like an escape: unless its percent
             // sign is escaped on writing, it would read back as "A".
             r.signature = L"Orders \0\r\n\xd800_%u0041"s;
         })},
        {"first file time", with([](unsent_request& r) { r.kept_at = 0; })},
        {"last millisecond of a leap day",
         with([](unsent_request& r) { r.kept_at = 133'537'247'999'990'000ull; })},
        {"last millisecond of 9999",
         with([](unsent_request& r) { r.kept_at = 2'650'467'743'999'990'000ull; })},
        {"the largest body",
         with([](unsent_request& r) { r.body = std::string(largest_kept_request, 'A'); })},
        {"longest fields", with([](unsent_request& r) {
             // Every character here has to be escaped, so the written line is far longer than the
             // field. The limit applies to the field before escaping, and the reader has to accept
             // the longer line.
             r.address = std::wstring(longest_kept_field, L'%');
             r.signature = std::wstring(longest_kept_field, L'x');
         })},
    };
    // All times in the table are whole milliseconds, that is multiples of 10,000 ticks; the file
    // holds nothing finer, so other times would not compare equal after reading.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // A null answer means the request can be kept; any other answer is the reason why it
        // cannot.
        ASSERT_EQ(nullptr, why_not_kept(row.request));
        const std::string file = write_unsent_request(row.request);
        const std::optional<unsent_request> read = read_unsent_request(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(row.request, *read);
        // Walks the header lines after the title. At the empty line the next line end is found at
        // the starting position itself, so end equals at and the loop stops before the body.
        for (std::size_t at = file.find("\r\n") + 2, end; (end = file.find("\r\n", at)) > at;
             at = end + 2) {
            const std::string value =
                file.substr(at, end - at).substr(file.find(": ", at) - at + 2);
            for (const char c : value)
                EXPECT_TRUE(c > ' ' && c < 0x7F) << "printable ASCII in the header's values";
        }
    }
}

// The body is stored as it stands, without escapes, so anything but printable ASCII without blanks
// has to be refused rather than changed. The address is required, while the signature may be
// empty, as the test before shows.
TEST(UnsentRequest, WhatCannotBeKept) {
    const auto with = [](auto change) {
        unsent_request request = typical_request();
        change(request);
        return request;
    };
    // The limits are met from the other side here: one byte or character more than the largest
    // that is kept, and a time one millisecond after the last of 9999, which four digits of a year
    // cannot hold.
    const struct {
        const char* row;
        unsent_request request;
    } rows[] = {
        {"no body", with([](unsent_request& r) { r.body.clear(); })},
        {"larger than the largest request",
         with([](unsent_request& r) { r.body = std::string(largest_kept_request + 1, 'A'); })},
        {"a blank in the body", with([](unsent_request& r) { r.body = "a=b c"; })},
        {"a line end in the body", with([](unsent_request& r) { r.body = "a=b\r\nc=d"; })},
        {"a byte beyond ASCII", with([](unsent_request& r) { r.body = "a=\xe9"; })},
        {"no address", with([](unsent_request& r) { r.address.clear(); })},
        {"address too long",
         with([](unsent_request& r) { r.address = std::wstring(longest_kept_field + 1, L'a'); })},
        {"signature too long",
         with([](unsent_request& r) { r.signature = std::wstring(longest_kept_field + 1, L'a'); })},
        {"the year 10000",
         with([](unsent_request& r) { r.kept_at = 2'650'467'744'000'000'000ull; })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        EXPECT_NE(nullptr, why_not_kept(row.request));
    }
}

// The reader takes only what the writer would have produced, so one request has one file form.
// That is why harmless-looking variants fail too, such as "065" for 65, or "%u0041" for a letter
// that is written plainly.
TEST(UnsentRequest, OnlyTheFormItWritesIsRead) {
    const std::string good = write_unsent_request(typical_request());
    // Only the first occurrence in the good file is replaced. For the two line ends in a row that
    // is the end of the header.
    const auto replaced = [&](const std::string& what, const std::string& with) {
        std::string file = good;
        file.replace(file.find(what), what.size(), with);
        return file;
    };
    // Several rows keep the length unchanged so that only the intended rule can refuse them: "Fals
    // " is as long as "False", so the body still has 65 bytes and its blank is what fails.
    const struct {
        const char* row;
        std::string file;
    } rows[] = {
        {"empty", ""},
        {"foreign text", "<html>not a request</html>"},
        {"one more byte of body", good + "x"},
        {"another form's number", replaced("request 1", "request 2")},
        {"line feeds alone", replaced("\r\nSignature", "\nSignature")},
        {"lines in another order",
         replaced("Address: http://127.0.0.1:8080/diagnose?script=down\r\n"
                  "Signature: Orders_1.2.0_modPrint_PrintAll_120_11",
                  "Signature: Orders_1.2.0_modPrint_PrintAll_120_11\r\n"
                  "Address: http://127.0.0.1:8080/diagnose?script=down")},
        {"a blank in a field", replaced("script=down", "script down")},
        {"lower-case escape", replaced("script=down", "script%u00e9")},
        {"an escape of a plain letter", replaced("script=down", "script%u0041")},
        {"an escape cut short", replaced("script=down", "script%u00")},
        {"a length with a leading zero", replaced("Length: 65", "Length: 065")},
        {"a length that is no number", replaced("Length: 65", "Length: 6x")},
        {"the 30th of February", replaced("2026-12-24", "2026-02-30")},
        {"the 13th month", replaced("2026-12-24", "2026-13-24")},
        {"hour 24", replaced("T16:", "T24:")},
        {"before file times", replaced("2026-12-24", "1600-12-24")},
        {"a time without its zone", replaced("123Z", "123 ")},
        {"no empty line", replaced("\r\n\r\n", "\r\n")},
        {"an empty address", replaced("http://127.0.0.1:8080/diagnose?script=down", "")},
        {"a blank in the body", replaced("IsRefresh=False", "IsRefresh=Fals ")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        EXPECT_FALSE(read_unsent_request(row.file));
    }
    // Every shorter beginning of a good file is refused, so a file cut off while being written is
    // not taken for a request. A cut within the body is noticed because fewer than the 65
    // announced bytes are left.
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(testing::Message() << "cut after " << size << " bytes");
        EXPECT_FALSE(read_unsent_request(good.substr(0, size)));
    }
}

// A kept name is "u", the time as 16 hex digits and two numbers of 8 digits each. The digits are
// lower case and padded to a fixed width, so the names sort by time.
TEST(UnsentRequest, NamesSayWhatEachFileIs) {
    const std::wstring kept = kept_file_name(christmas_eve, 0x1234, 7);
    EXPECT_EQ(L"u01dd93c58e993ab0-00001234-00000007.unsent", kept);
    // While being written, the file differs from its final name only in the extension, so either
    // name leads to the other.
    const std::wstring writing = writing_file_name(kept);
    EXPECT_EQ(L"u01dd93c58e993ab0-00001234-00000007.writing", writing);
    // A claim is added behind the complete kept name, with its own time and number. Five ticks
    // later turns the final digits b0 into b5.
    const std::wstring claimed = claimed_file_name(kept, christmas_eve + 5, 0xabcdef);
    EXPECT_EQ(kept + L".01dd93c58e993ab5-00abcdef.claim", claimed);

    const struct {
        std::wstring name;
        unsent_file_kind kind;
        std::wstring kept_name;
        // For a claimed file this is the time of the claim, not the time the request was kept. A
        // foreign file has no time and no kept name.
        std::uint64_t since;
    } rows[] = {
        {kept, unsent_file_kind::kept, kept, christmas_eve},
        {writing, unsent_file_kind::writing, kept, christmas_eve},
        {claimed, unsent_file_kind::claimed, kept, christmas_eve + 5},
        {L"U01dc75ac15d4c5f0-00001234-00000007.unsent", unsent_file_kind::foreign, L"", 0},
        {L"u01DD93C58E993AB0-00001234-00000007.unsent", unsent_file_kind::foreign, L"", 0},
        {L"u01dd93c58e993ab-00001234-00000007.unsent", unsent_file_kind::foreign, L"", 0},
        {L"u01dd93c58e993ab0-00001234-00000007.unsent.txt", unsent_file_kind::foreign, L"", 0},
        {L"u01dd93c58e993abg-00001234-00000007.unsent", unsent_file_kind::foreign, L"", 0},
        {L"u01dd93c58e993ab0-00001234-00000007.writing.claim", unsent_file_kind::foreign, L"", 0},
        {kept + L".01dd93c58e993ab5_00abcdef.claim", unsent_file_kind::foreign, L"", 0},
        {L"desktop.ini", unsent_file_kind::foreign, L"", 0},
        {L"", unsent_file_kind::foreign, L"", 0},
    };
    // Near misses must come out as foreign: a capital U, capital hex digits, 15 digits instead of
    // 16, a "g" among the digits, a further extension, or a claim on a name still being written.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.name));
        const unsent_file_name file = classify_unsent_file(row.name);
        EXPECT_EQ(row.kind, file.kind);
        EXPECT_EQ(row.kept_name, file.kept_name);
        EXPECT_EQ(row.since, file.since);
    }
}

// The plan sorts the entries by time and splits them into those to keep and those to drop, each
// drop with its reason.
TEST(UnsentRequest, TheFiftyNewestWithinThirtyDaysStayOldestFirst) {
    const std::uint64_t now = christmas_eve;
    const auto names = [](const std::vector<kept_request_entry>& entries) {
        std::vector<std::wstring> result;
        for (const kept_request_entry& entry : entries)
            result.push_back(entry.name);
        return result;
    };
    {
        SCOPED_TRACE("51 requests: the oldest goes");
        std::vector<kept_request_entry> entries;
        // Entry i is i times 1000 ticks old and named r(100+i), so r151 is the oldest and r101 the
        // newest. With 51 entries one is too many, and r151 is the one to go.
        for (int i = 51; i >= 1; --i)
            entries.push_back({L"r" + std::to_wstring(100 + i), now - i * 1000});
        const kept_request_plan plan = plan_kept_requests(entries, now);
        ASSERT_EQ(50u, plan.kept.size());
        EXPECT_EQ(L"r150", plan.kept.front().name) << "oldest first";
        EXPECT_EQ(L"r101", plan.kept.back().name);
        ASSERT_EQ(1u, plan.dropped.size());
        EXPECT_EQ(L"r151", plan.dropped[0].name);
    }
    {
        SCOPED_TRACE("ages around 30 days, a clock set back, equal times");
        // The age limit includes its end: exactly 30 days stays, one tick more goes. A time in the
        // future, left by a clock set back, is kept and sorts as the newest; equal times are
        // ordered by name.
        const kept_request_plan plan =
            plan_kept_requests({{L"31 days", now - 31 * one_day},
                                {L"30 days and a tick", now - 30 * one_day - 1},
                                {L"30 days", now - 30 * one_day},
                                {L"tomorrow", now + one_day},
                                {L"b same time", now - one_day},
                                {L"a same time", now - one_day}},
                               now);
        EXPECT_EQ(
            (std::vector<std::wstring>{L"30 days", L"a same time", L"b same time", L"tomorrow"}),
            names(plan.kept));
        ASSERT_EQ(2u, plan.dropped.size());
        EXPECT_EQ(L"31 days", plan.dropped[0].name);
        EXPECT_EQ(L"30 days and a tick", plan.dropped[1].name);
        EXPECT_STREQ("older than 30 days", plan.dropped[0].why);
    }
    EXPECT_TRUE(plan_kept_requests({}, now).kept.empty());
}

// The first argument is the number of requests already made, the second the milliseconds already
// used. Both limits are exclusive: after four requests and 9,999 milliseconds another may start,
// after five requests or at 10,000 milliseconds none may.
TEST(UnsentRequest, TheBudgetEndsAtFiveRequestsOrTenSeconds) {
    const delivery_budget& budget = kept_delivery_budget;
    EXPECT_TRUE(budget.allows(0, 0));
    EXPECT_TRUE(budget.allows(4, 9'999));
    EXPECT_FALSE(budget.allows(5, 0));
    EXPECT_FALSE(budget.allows(0, 10'000));
    EXPECT_EQ(10'000u, budget.left(0));
    EXPECT_EQ(1u, budget.left(9'999));
    EXPECT_EQ(0u, budget.left(10'000));
    // Time overrun gives 0; a plain unsigned subtraction would wrap round to a huge wait.
    EXPECT_EQ(0u, budget.left(50'000));
}

} // namespace
} // namespace tarquel
