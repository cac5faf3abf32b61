#include "transport/status_pattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace tarquel {
namespace {

// A star takes any run, even an empty one, ? one character, # one digit, and brackets one
// character from a set, or outside it after "!". Letter case counts, and an unclosed bracket
// matches nothing. For "2020" against "*20" the star must give up the first "20" and stretch to
// reach the last.
TEST(StatusPattern, MatchesTheWholeTextAgainstWildcards) {
    const struct {
        const wchar_t* text;
        const wchar_t* pattern;
        bool matches;
    } cases[] = {
        {L"200", L"2*", true},
        {L"204", L"2*", true},
        {L"2", L"2*", true},
        {L"404", L"2*", false},
        {L"-1", L"2*", false},
        {L"120", L"2*", false},
        {L"200", L"", false},
        {L"", L"", true},
        {L"", L"*", true},
        {L"200", L"*", true},
        {L"200", L"2??", true},
        {L"20", L"2??", false},
        {L"2000", L"2??", false},
        {L"301", L"3#1", true},
        {L"3x1", L"3#1", false},
        {L"200", L"200", true},
        {L"200", L"201", false},
        {L"abc", L"ABC", false},
        {L"204", L"[12]0[0-4]", true},
        {L"205", L"[12]0[0-4]", false},
        {L"304", L"[!12]0#", true},
        {L"204", L"[!12]0#", false},
        {L"a-c", L"a[-]c", true},
        {L"200", L"2[0", false},
        {L"200", L"*0", true},
        {L"201", L"*0", false},
        {L"2020", L"*20", true},
        {L"aXbYc", L"a*b*c", true},
        {L"aXbY", L"a*b*c", false},
        {L"200", L"**0", true},
        {L"?", L"[?]", true},
        {L"*", L"[*]", true},
        {L"x", L"[*]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "text '" << testing::PrintToString(std::wstring(c.text)) << "' pattern "
                     << testing::PrintToString(std::wstring(c.pattern)));
        EXPECT_EQ(c.matches, status_matches(c.text, c.pattern));
    }
}

// A matcher that tries every split of the text among the stars would take about 2000^10 steps
// here and never end; one that keeps a single fallback per star ends at once. The bound is
// generous: it tells an end from none, not a speed.
TEST(StatusPattern, EndsOnManyStarsThatBacktrackingWouldNeverFinish) {
    // On a thread of its own, left behind should it never end.
    const auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> match = answer->get_future();
    std::thread([answer] {
        answer->set_value(status_matches(std::wstring(2000, L'2'), L"*2*2*2*2*2*2*2*2*2*2*3"));
    }).detach();
    ASSERT_EQ(std::future_status::ready, match.wait_for(std::chrono::seconds(60)));
    EXPECT_FALSE(match.get());
}

} // namespace
} // namespace tarquel
