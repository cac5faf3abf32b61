/*
 * Checks that line breaks inside reported values cannot start lines of their own in the mail's
 * body, and that the subject is a fixed sentence.
 */
#include "site/logic/regression_mail.h"

#include <gtest/gtest.h>

#include <string>

namespace tarquel::site {
namespace {

TEST(RegressionMail, KeepsReportValuesOnTheirLinesAndOutOfTheSubject) {
    const error_signature parts{
        "Orders\r\nBcc: eve@evil.example", "1.10\n", "modPrint", "PrintAll", 120, 9};
    const auto [subject, body] = regression_mail(parts, "1.9", 57);
    EXPECT_EQ(subject, "A fixed error came back in a newer version");
    // CR and LF each become one space, hence two spaces before Bcc.
    EXPECT_NE(body.find("Error: Orders  Bcc: eve@evil.example modPrint.PrintAll, line 120, "
                        "error 9\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("\nFixed in: 1.9\nCame back in: 1.10 \nIncident: 57\n"), std::string::npos)
        << body;
    EXPECT_EQ(body.find("\nBcc:"), std::string::npos);
}

} // namespace
} // namespace tarquel::site
