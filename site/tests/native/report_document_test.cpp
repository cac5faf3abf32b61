/*
 * Reads report markup into a tree of elements and checks the outcome both ways: a good report
 * gives elements and an empty problem, a refused one gives a reason and no elements at all. The
 * limits on depth, length and element count are each tried one step past the largest value
 * allowed.
 */
#include "site/logic/report_document.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

TEST(ReportDocument, ReadsTheReportsElementsIntoATree) {
    const read_report read = read_report_markup(
        "<ErrorDetail>\r\n  <Component>\r\n    <ProjectName>Orders</ProjectName>\r\n"
        "  </Component>\r\n  <Error>\r\n    <Number>9</Number>\r\n  </Error>\r\n"
        "</ErrorDetail>\r\n<DLLVersions>\r\n  <File Name=\"a&amp;b.dll\">1.0</File>\r\n"
        "</DLLVersions>\r\n");
    // Stops the test here on a refusal, because the indexing below needs both elements to exist.
    ASSERT_EQ("", read.problem);
    ASSERT_EQ(2u, read.elements.size());
    const report_element& detail = read.elements[0];
    EXPECT_EQ("ErrorDetail", detail.name);
    ASSERT_EQ(2u, detail.children.size());
    // at(0) throws when a child is missing, so a wrong tree fails the test instead of reading out
    // of range.
    EXPECT_EQ("Orders", detail.children[0].children.at(0).text);
    EXPECT_EQ("9", detail.children[1].children.at(0).text);
    const report_element& file = read.elements[1].children.at(0);
    EXPECT_EQ("1.0", file.text);
    ASSERT_EQ(1u, file.attributes.size());
    EXPECT_EQ("a&b.dll", file.attributes[0].second);
}

TEST(ReportDocument, RefusesWhatIsNoMarkupOrPassesItsBounds) {
    std::string deep;
    // Opens one element more than allowed and closes none; the depth has to be reported, not the
    // missing end tags.
    for (std::size_t i = 0; i <= deepest_report; ++i)
        deep += "<a>";
    const struct {
        std::string markup;
        std::string problem; // the start of the reason
    } cases[] = {
        {"<Error><Description>a < b</Description></Error>", "not well-formed"},
        {"<Error>Tom & Jerry</Error>", "not well-formed"},
        {"<a></b>", "mismatched tag"},
        {"<a>", "mismatched tag"}, // closed by the reader's own root
        // Inside the reader's own root no document type, so no entity, can be declared.
        {"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", "not well-formed"},
        {"</tarquel-report><a/>", "junk after document element"}, // its own root closed early
        {deep, "it nests deeper than 64 elements"},
        {"<a>\xff</a>", "not well-formed"},
        {"<a x=\"1\" x=\"2\"/>", "duplicate attribute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        const read_report read = read_report_markup(c.markup);
        EXPECT_TRUE(read.elements.empty());
        // rfind from position 0 can match just at the start, so 0 means that the problem begins
        // with the expected words.
        EXPECT_EQ(0u, read.problem.rfind(c.problem, 0)) << read.problem;
    }
    EXPECT_EQ("it is longer than 4 MB",
              read_report_markup(std::string(longest_read_report + 1, ' ')).problem);
    std::string many;
    for (std::size_t i = 0; i <= most_report_elements; ++i)
        many += "<a/>";
    EXPECT_EQ("it has more than 100000 elements", read_report_markup(many).problem);
    EXPECT_EQ("", read_report_markup("").problem); // a report of no elements reads as none
}

} // namespace
} // namespace tarquel::site
