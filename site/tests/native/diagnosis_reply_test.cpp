// The site's replies read by the library's own reader of the reply grammar.
#include "diagnosis/diagnosis_reply.h"
#include "site/logic/diagnosis_reply.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

// The reply as the library takes it: bytes of its ANSI code page, here as Latin-1.
tarquel::diagnosis_reply as_library_reads(const std::string& reply) {
    // The cast through unsigned char keeps the bytes from 0x80 up in the range 0x80 to 0xFF. Where
    // char is signed, a direct cast would sign-extend them, and the reader would see characters
    // the reply never held.
    std::wstring text;
    for (const char c : reply)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    // What the reply doesn't carry comes from here: the action for the article points to
    // article_file, while the address of a fix is read out of the reply itself.
    tarquel::diagnosis_reply_context context;
    context.article_file = L"article.html";
    context.notification_url = L"http://site/notify";
    context.email_address = L"ann@example.com";
    context.offer_retry = true;
    return tarquel::read_diagnosis_reply(text, context);
}

TEST(DiagnosisReply, AFixedErrorReadsAsFixedWithItsAddressAndAction) {
    // resolution is left unset, so the reply must say isresolutionavailable:False although
    // isfixavailable is True: the latter follows from fix_url alone.
    diagnosis_answer answer;
    answer.incident = 42;
    answer.repeat = true;
    answer.article = "<html><body>Install the fix.</body></html>";
    answer.fix_url = "https://example.com/fix";
    answer.action = "Retry";
    const std::string reply = write_diagnosis_reply(answer);
    // The whole text is compared, so the order of the header lines, the CRLF after each and the
    // CRLF added behind the article are all fixed by this test.
    EXPECT_EQ("<!-- error response\r\nincidentid:42\r\nrepeatincident:True\r\narticlefound:True\r\n"
              "isfixavailable:True\r\nfixurl:https://example.com/fix\r\n"
              "isresolutionavailable:False\r\naction:Retry\r\nend error response -->\r\n"
              "<!-- start detail page -->\r\n<html><body>Install the fix.</body></html>\r\n",
              reply);
    const auto read = as_library_reads(reply);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(L"42", read.incident);
    EXPECT_EQ(L"Retry", read.Action);
    // The count is asserted because both entries are indexed below; the article comes first, then
    // the fix.
    ASSERT_EQ(2u, read.actions.size());
    EXPECT_EQ(L"article.html", read.actions[0].target);
    EXPECT_EQ(L"https://example.com/fix", read.actions[1].target);
    EXPECT_EQ(161, read.reported_before); // identified and fixed
}

TEST(DiagnosisReply, ANewErrorGetsTheDefaultPageAndTheNotificationOffer) {
    // No article is set, so the writer makes a page from default_title. The title holds angle
    // brackets to show that it is escaped on the way into the heading.
    diagnosis_answer answer;
    answer.incident = 7;
    answer.default_title = "Incident 7 <Orders>";
    const std::string reply = write_diagnosis_reply(answer);
    EXPECT_NE(std::string::npos, reply.find("articlefound:False\r\n"));
    EXPECT_NE(std::string::npos, reply.find("<h1>Incident 7 &lt;Orders&gt;</h1>"));
    const auto read = as_library_reads(reply);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(0, read.reported_before);
    ASSERT_EQ(1u, read.actions.size());
    EXPECT_EQ(168, read.actions[0].caption); // request notification
}

TEST(DiagnosisReply, LineBreaksInValuesAndArticlesNeverBreakTheGrammar) {
    diagnosis_answer answer;
    answer.incident = 1;
    answer.resolution = true;
    answer.fix_url = "https://a/\r\nend error response -->\r\n\r\nx";
    answer.action = "Retry\r\n\r\naction:Restart";
    // One article covers several rules: blank lines, even one of two spaces, vanish; a lone CR or
    // LF becomes CRLF; the euro sign becomes the single byte 0x80, and the snowman, which the code
    // page lacks, the reference &#9731; (0x2603).
    answer.article = "first\r\n\r\n\n  \nsecond\rthird\n" + std::string(40000, 'x') +
                     "\n\xE2\x82\xAC \xE2\x98\x83";
    const std::string reply = write_diagnosis_reply(answer);
    EXPECT_EQ(std::string::npos, reply.find("\r\n\r\n"));
    // At the last index reply[i + 1] is the string's terminating null, so a CR at the very end
    // fails the check instead of reading out of range.
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (reply[i] == '\n')
            ASSERT_EQ('\r', reply[i - 1]) << "at " << i;
        if (reply[i] == '\r')
            ASSERT_EQ('\n', reply[i + 1]) << "at " << i;
    }
    EXPECT_NE(std::string::npos, reply.find("\r\nfixurl:https://a/\r\n"));
    EXPECT_NE(std::string::npos, reply.find("\r\naction:Retry\r\n"));
    EXPECT_NE(std::string::npos, reply.find("\r\nfirst\r\nsecond\r\nthird\r\n"));
    // The line of 40000 x's must show as 32000 between two line breaks with the next line directly
    // after it, so no remainder follows.
    EXPECT_NE(std::string::npos,
              reply.find("\r\n" + std::string(32000, 'x') + "\r\n\x80 &#9731;\r\n"));
    const auto read = as_library_reads(reply);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(L"Retry", read.Action);
}

} // namespace
} // namespace tarquel::site
