// The reply grammar of the diagnosis site, as a table of replies and what the window shows.
#include "diagnosis/diagnosis_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarquel {

void PrintTo(const diagnosis_action& a, std::ostream* os) {
    *os << "{" << a.caption << ", " << testing::PrintToString(a.target) << "}";
}

namespace {

// Escapes as the form encoding does for ASCII: letters stay, everything else becomes %XX.
std::wstring encode_ascii(std::wstring_view value) {
    std::wstring out;
    for (const wchar_t c : value) {
        if ((c >= L'A' && c <= L'z') || c == L'=') {
            out += c;
        } else {
            wchar_t escaped[4];
            swprintf(escaped, 4, L"%%%02X", static_cast<unsigned>(c) & 0xFF);
            out += escaped;
        }
    }
    return out;
}

const std::wstring article = L"C:\\Reports\\Orders_1.2.0_modPrint_PrintAll_120_11.html";

diagnosis_reply_context context(bool offer_retry = true, std::wstring email = L"ann@example.com") {
    return {article, L"http://site.example/notify", std::move(email), offer_retry, encode_ascii};
}

// Lines joined with CR LF, each ending with it.
std::wstring reply_of(std::initializer_list<const wchar_t*> lines) {
    std::wstring body;
    for (const wchar_t* line : lines)
        body.append(line).append(L"\r\n");
    return body;
}

const wchar_t* const end_marker = L"end error response -->";
const wchar_t* const detail_marker = L"<!-- start detail page -->";

using slots = std::vector<diagnosis_action>;
const slots none{};
const diagnosis_action article_slot{159, article};
diagnosis_action fix_slot(const wchar_t* target) { return {163, target}; }
// `incident` as escaped.
diagnosis_action notify_slot(const wchar_t* incident) {
    return {168, std::wstring(L"http://site.example/notify?IncidentID=") + incident +
                     L"&emailaddress=ann%40example%2Ecom"};
}

TEST(DiagnosisReply, WhatEachReplyShows) {
    const struct {
        const char* row;
        std::wstring body;
        diagnosis_reply_context context;
        bool complete;
        std::int32_t reported_before, resolution, fix_line;
        bool fix_hidden;
        slots actions;
        const wchar_t* action;
        int retry_notes;
    } rows[] = {
        {"the example reply",
         reply_of({L"<!-- error response", L"incidentid:42", L"repeatincident:True",
                   L"articlefound:True", L"isfixavailable:True",
                   L"fixurl:https://fix.example/a?b=1", L"isresolutionavailable:False",
                   L"action:Retry", end_marker, detail_marker, L"<html>article</html>"}),
         context(), true, 161, 167, 162, true,
         slots{article_slot, fix_slot(L"https://fix.example/a?b=1")}, L"Retry", 1},
        {"retry not offered: no note in the header", reply_of({L"action:Retry", end_marker}),
         context(false), true, 0, 0, 0, false, slots{notify_slot(L"")}, L"Retry", 0},
        {"keys in capitals are recognised, TRUE is not true",
         reply_of({L"IncidentID:42", L"REPEATINCIDENT:TRUE", L"IsFixAvailable:TRUE",
                   L"FIXURL:http://fix.example", end_marker}),
         context(), true, 0, 0, 0, false, slots{notify_slot(L"%34%32")}, L"", 0},
        {"articlefound:false in lower case counts as found",
         reply_of({L"articlefound:false", end_marker}), context(), true, 160, 0, 0, false,
         slots{article_slot, notify_slot(L"")}, L"", 0},
        {"articlefound:False: nothing shown", reply_of({L"articlefound:False", end_marker}),
         context(), true, 0, 0, 0, false, slots{notify_slot(L"")}, L"", 0},
        {"an empty articlefound counts as found", reply_of({L"articlefound:", end_marker}),
         context(), true, 160, 0, 0, false, slots{article_slot, notify_slot(L"")}, L"", 0},
        {"isfixavailable after fixurl: no fix slot, but the fix flag hides the fix line",
         reply_of({L"fixurl:http://fix.example", L"isfixavailable:True", end_marker}), context(),
         true, 0, 167, 0, true, none, L"", 0},
        {"repeatincident after articlefound: reported by others",
         reply_of({L"articlefound:True", L"repeatincident:True", end_marker}), context(), true, 158,
         0, 0, false, slots{article_slot, notify_slot(L"")}, L"", 0},
        {"repeatincident before articlefound: reported by others",
         reply_of({L"repeatincident:True", L"articlefound:True", end_marker}), context(), true, 158,
         0, 0, false, slots{article_slot, notify_slot(L"")}, L"", 0},
        {"resolution without fix", reply_of({L"isresolutionavailable:True", end_marker}), context(),
         true, 164, 165, 0, true, none, L"", 0},
        {"resolution after a fix keeps the fix's history line",
         reply_of({L"isfixavailable:True", L"fixurl:http://f", L"isresolutionavailable:True",
                   end_marker}),
         context(), true, 161, 167, 162, true, slots{fix_slot(L"http://f")}, L"", 0},
        {"no e-mail address: no notification slot", reply_of({L"incidentid:7", end_marker}),
         context(true, L""), true, 0, 0, 0, false, none, L"", 0},
        {"incident number and e-mail address are escaped in the notification address",
         reply_of({L"incidentid:7-A", end_marker}), context(), true, 0, 0, 0, false,
         slots{{168, L"http://site.example/notify?IncidentID=%37%2DA"
                     L"&emailaddress=ann%40example%2Ecom"}},
         L"", 0},
        {"lines after the detail marker have no effect",
         reply_of({end_marker, detail_marker, L"action:Retry", L"isresolutionavailable:True"}),
         context(), true, 0, 0, 0, false, slots{notify_slot(L"")}, L"", 0},
        {"the end marker after the detail marker is not read",
         reply_of({L"action:Cancel", detail_marker, end_marker}), context(), false, 0, 0, 0, false,
         slots{notify_slot(L"")}, L"Cancel", 0},
        {"an empty line before the end marker: incomplete",
         L"incidentid:1\r\n\r\nend error response -->\r\n", context(), false, 0, 0, 0, false,
         slots{notify_slot(L"%31")}, L"", 0},
        {"line feeds alone make one line: incomplete", L"incidentid:1\nend error response -->\n",
         context(true, L""), false, 0, 0, 0, false, none, L"", 0},
        {"no end marker", reply_of({L"incidentid:1", L"action:Retry"}), context(), false, 0, 0, 0,
         false, slots{notify_slot(L"%31")}, L"Retry", 1},
        {"an empty body", L"", context(), false, 0, 0, 0, false, slots{notify_slot(L"")}, L"", 0},
        {"markers are matched in any case, with nothing around them",
         reply_of({L" end error response -->", L"END ERROR RESPONSE -->"}), context(), true, 0, 0,
         0, false, slots{notify_slot(L"")}, L"", 0},
        {"the value keeps further colons; the last action wins",
         reply_of(
             {L"action:Retry", L"action:Open:now", L"articleid:9", L"no colon here", end_marker}),
         context(), true, 0, 0, 0, false, slots{notify_slot(L"")}, L"Open:now", 1},
        {"a fourth slot is dropped, the first three stay",
         reply_of({L"articlefound:True", L"isfixavailable:True", L"fixurl:http://one",
                   L"fixurl:http://two", L"fixurl:http://three", end_marker}),
         context(), true, 161, 167, 162, true,
         slots{article_slot, fix_slot(L"http://one"), fix_slot(L"http://two")}, L"", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const diagnosis_reply reply = read_diagnosis_reply(row.body, row.context);
        EXPECT_EQ(row.complete, reply.complete);
        EXPECT_EQ(row.reported_before, reply.reported_before);
        EXPECT_EQ(row.resolution, reply.resolution_available);
        EXPECT_EQ(row.fix_line, reply.fix_available);
        EXPECT_EQ(row.fix_hidden, reply.fix_line_hidden);
        EXPECT_EQ(row.actions, reply.actions);
        EXPECT_EQ(row.action, reply.Action);
        EXPECT_EQ(row.retry_notes, reply.retry_notes);
    }
}

// Only the header is cut into lines: an article of any size is no concern of the grammar, and a
// header beyond the limits of the line cutting is an incomplete reply, never an error.
TEST(DiagnosisReply, OnlyTheHeaderIsHeldToTheLineLimits) {
    const auto lines_of = [](const wchar_t* line, int count) {
        std::wstring lines;
        for (int i = 0; i < count; ++i)
            lines.append(line).append(L"\r\n");
        return lines;
    };
    const std::wstring header = reply_of({L"incidentid:42", L"action:Retry", end_marker});
    const struct {
        const char* row;
        std::wstring body;
        bool complete;
        const wchar_t* action;
    } rows[] = {
        {"an article of one 45,000-character line",
         header + reply_of({detail_marker}) + std::wstring(45000, L'a') + L"\r\n", true, L"Retry"},
        {"an article of 40,000 lines", header + reply_of({detail_marker}) + lines_of(L"<p>", 40000),
         true, L"Retry"},
        {"the marker in capitals ends the header too",
         header + L"<!-- START DETAIL PAGE -->\r\n" + std::wstring(45000, L'a'), true, L"Retry"},
        {"a header line of 40,000 characters",
         L"incidentid:" + std::wstring(40000, L'4') + L"\r\n" + header, false, L""},
        {"a header of 40,000 lines", lines_of(L"x", 40000) + header, false, L""},
        {"no marker: the long article is header",
         header + std::wstring(45000, L'a') + L"\r\n" + lines_of(L"<p>", 10), false, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        diagnosis_reply reply;
        ASSERT_NO_THROW(reply = read_diagnosis_reply(row.body, context()));
        EXPECT_EQ(row.complete, reply.complete);
        EXPECT_EQ(row.action, reply.Action);
    }
}

TEST(DiagnosisReply, AnIncidentNumberOfOtherCharactersOrBeyond64CountsAsNone) {
    const std::wstring longest(64, L'7');
    const struct {
        const char* row;
        std::wstring value;
        std::wstring incident;
    } rows[] = {
        {"letters, digits and \"-\"", L"Ab-1042-z", L"Ab-1042-z"},
        {"64 characters", longest, longest},
        {"65 characters", longest + L"7", L""},
        {"10,000 digits", std::wstring(10000, L'7'), L""},
        {"empty", L"", L""},
        {"a blank", L"10 42", L""},
        {"\"&\", which would add a field", L"7&x=1", L""},
        {"\"%\"", L"7%41", L""},
        {"a dot", L"10.42", L""},
        {"an underscore", L"10_42", L""},
        {"a colon", L"10:42", L""},
        {"a non-ASCII letter", L"caf\u00e9", L""},
        {"a control character", L"10\t42", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const diagnosis_reply reply =
            read_diagnosis_reply(L"incidentid:" + row.value + L"\r\n" + end_marker, context());
        EXPECT_EQ(row.incident, reply.incident);
        ASSERT_EQ(1u, reply.actions.size());
        EXPECT_EQ(L"http://site.example/notify?IncidentID=" + encode_ascii(row.incident) +
                      L"&emailaddress=ann%40example%2Ecom",
                  reply.actions[0].target);
    }
    // The last line counts: an unusable number after a usable one leaves none.
    EXPECT_EQ(L"", read_diagnosis_reply(reply_of({L"incidentid:42", L"incidentid:4 2", end_marker}),
                                        context())
                       .incident);
}

} // namespace
} // namespace tarquel
