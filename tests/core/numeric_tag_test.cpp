/*
 * Checks the reading of a tag as an optional sixteen-bit number: text that is not wholly a decimal
 * number gives no value, while a number out of range raises runtime_error 6.
 */
#include "core/numeric_tag.h"

#include "winservices/runtime_error.h"

#include <gtest/gtest.h>

namespace tarquel::text {
namespace {

TEST(NumericTag, ReadsDecimalNumbersOnly) {
    // Halves go to the even neighbour: 114.5 gives 114 and 115.5 gives 116.
    const struct {
        std::wstring tag;
        std::optional<std::int16_t> id;
    } rows[] = {
        {L"126", 126},   {L" 125 ", 125}, {L"+124", 124},    {L"-3", -3},
        {L"114.5", 114}, {L"115.5", 116}, {L"1.2e2", 120},   {L"", {}},
        {L"  ", {}},     {L"abc", {}},    {L"12a", {}},      {L"1e", {}},
        {L".", {}},      {L"1 2", {}},    {L"32767", 32767}, {L"-32768", -32768},
    };
    // The rows are bound by reference because the index below is the distance of the element's
    // address from the array's start.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - rows));
        EXPECT_EQ(row.id, numeric_tag(row.tag));
    }
}

TEST(NumericTag, BeyondSixteenBitsOverflows) {
    for (const wchar_t* tag : {L"32768", L"-32769", L"1e10"}) {
        SCOPED_TRACE(testing::Message() << "row");
        try {
            numeric_tag(tag);
            ADD_FAILURE() << "no overflow";
        } catch (const runtime_error& error) {
            EXPECT_EQ(6, error.number());
        }
    }
}

} // namespace
} // namespace tarquel::text
