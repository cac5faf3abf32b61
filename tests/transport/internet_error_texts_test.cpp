/*
 * Pins the wording of two functions. One turns an Internet error code into a sentence, the other
 * builds the message for an error that stopped a fetch and, for some codes, appends that sentence.
 * The expected texts are compared character for character, so even the blanks at the end of some
 * of them count.
 */
#include "transport/internet_error_texts.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// A code without a text of its own gives "Error details not available." rather than an empty
// string. The last rows try this with zero, a negative number, a small system-style code, 12000
// just below the first known code, and 12039 in a gap between known ones. For 12032 and 12035 the
// same sentence is expected.
TEST(InternetErrorTexts, GivesTheTextOfEachCode) {
    const struct {
        // Signed, so that negative numbers can be passed in and fall through to the general
        // sentence.
        std::int32_t code;
        const wchar_t* text;
    } cases[] = {
        {12001, L"No more handles could be generated at this time"},
        {12002, L"The request has timed out."},
        {12003, L"An extended error was returned from the server."},
        {12004, L"An internal error has occurred."},
        {12005, L"The URL is invalid."},
        {12006, L"The URL scheme could not be recognized, or is not supported."},
        {12007, L"The server name could not be resolved."},
        {12008, L"The requested protocol could not be located."},
        {12009, L"A request to InternetQueryOption or InternetSetOption specified an invalid "
                L"option value."},
        {12010, L"The length of an option supplied to InternetQueryOption or InternetSetOption "
                L"is incorrect for the type of option specified."},
        {12011, L"The request option can not be set, only queried. "},
        {12012, L"The Win32 Internet support is being shutdown or unloaded."},
        {12013, L"The request to connect and login to an FTP server could not be completed "
                L"because the supplied user name is incorrect."},
        {12014, L"The request to connect and login to an FTP server could not be completed "
                L"because the supplied password is incorrect. "},
        {12015, L"The request to connect to and login to an FTP server failed."},
        {12016, L"The requested operation is invalid. "},
        {12017, L"The operation was canceled, usually because the handle on which the request "
                L"was operating was closed before the operation completed."},
        {12018, L"The type of handle supplied is incorrect for this operation."},
        {12019, L"The requested operation can not be carried out because the handle supplied is "
                L"not in the correct state."},
        {12020, L"The request can not be made via a proxy."},
        {12021, L"A required registry value could not be located. "},
        {12022, L"A required registry value was located but is an incorrect type or has an "
                L"invalid value."},
        {12023, L"Direct network access cannot be made at this time. "},
        {12024, L"An asynchronous request could not be made because a zero context value was "
                L"supplied."},
        {12025, L"An asynchronous request could not be made because a callback function has not "
                L"been set."},
        {12026, L"The required operation could not be completed because one or more requests "
                L"are pending."},
        {12027, L"The format of the request is invalid."},
        {12028, L"The requested item could not be located."},
        {12029, L"The attempt to connect to the server failed."},
        {12030, L"The connection with the server has been terminated."},
        {12031, L"The connection with the server has been reset."},
        {12032, L"Error details not available."},
        {12035, L"Error details not available."},
        {12036, L"The request failed because the handle already exists."},
        {12037, L"The server's certificate has expired or is not yet valid."},
        {12038, L"The server's certificate was issued for another host name."},
        {12045, L"The server's certificate was issued by an authority that is not trusted."},
        {12057, L"The revocation of the server's certificate could not be checked."},
        {12157, L"A secure connection to the server could not be established."},
        {12169, L"The server's certificate is invalid."},
        {12170, L"The server's certificate has been revoked."},
        {0, L"Error details not available."},
        {-1, L"Error details not available."},
        {5, L"Error details not available."},
        {12000, L"Error details not available."},
        {12039, L"Error details not available."},
    };
    for (const auto& c : cases) {
        // A failed expectation does not end the loop, so the trace names the code of every row
        // that fails in one run.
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
