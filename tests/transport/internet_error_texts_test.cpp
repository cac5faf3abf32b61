#include "transport/internet_error_texts.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// The first and last codes of the range, gaps in it, texts that keep a trailing blank, the
// codes of secure connections beyond it, and codes outside it.
TEST(InternetErrorTexts, GivesTheTextOfEachCode) {
    const struct {
        std::int32_t code;
        const wchar_t* text;
    } cases[] = {
        {12001, L"No more handles could be generated at this time"},
        {12002, L"The request has timed out."},
        {12007, L"The server name could not be resolved."},
        {12011, L"The request option can not be set, only queried. "},
        {12029, L"The attempt to connect to the server failed."},
        {12031, L"The connection with the server has been reset."},
        {12032, L"Error details not available."},
        {12035, L"Error details not available."},
        {12036, L"The request failed because the handle already exists."},
        {12037, L"The server's certificate has expired or is not yet valid."},
        {12057, L"The revocation of the server's certificate could not be checked."},
        {12170, L"The server's certificate has been revoked."},
        {0, L"Error details not available."},
        {-1, L"Error details not available."},
        {5, L"Error details not available."},
        {12000, L"Error details not available."},
        {12039, L"Error details not available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        EXPECT_EQ(c.text, internet_error_text(c.code));
    }
}

// The message is "Error", the number, the description and "occured.", followed for codes from
// 12001 to 12036 by two blanks and the code's sentence in brackets. The rows test both edges:
// 12001 and 12036 get the brackets, 12000 and 12037 do not, although 12037 has a sentence of its
// own. The range decides, not whether a specific text exists: 12032 is given the brackets with
// only the general sentence inside.
TEST(InternetErrorTexts, NamesTheErrorThatStoppedAFetch) {
    const struct {
        // Printed as a signed decimal, so large error numbers of the Windows kind appear with a
        // minus sign, as in -2147219503.
        std::int32_t number;
        // Copied in unchanged and not searched for codes: the "error 5" inside the second row's
        // description adds nothing to the message. An empty description still keeps the blanks on
        // both sides, which gives "Error 65535  occured." with two blanks.
        const wchar_t* description;
        const wchar_t* text;
    } cases[] = {
        {13, L"Type mismatch", L"Error 13 Type mismatch occured."},
        {-2147219503, L"InternetOpen call failed, error 5",
         L"Error -2147219503 InternetOpen call failed, error 5 occured."},
        {65535, L"", L"Error 65535  occured."},
        {12001, L"x", L"Error 12001 x occured.  (No more handles could be generated at this time)"},
        {12032, L"x", L"Error 12032 x occured.  (Error details not available.)"},
        {12036, L"x",
         L"Error 12036 x occured.  (The request failed because the handle already exists.)"},
        {12000, L"x", L"Error 12000 x occured."},
        {12037, L"x", L"Error 12037 x occured."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "number " << c.number);
        EXPECT_EQ(c.text, fetch_failure_text(c.number, c.description));
    }
}

} // namespace
} // namespace tarquel
