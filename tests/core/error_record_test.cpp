/*
 * Checks that error_signature() joins six fields with underscores and leaves none out: a fresh
 * record's four empty texts and two zeros give ____0_0.
 */
#include "core/error_record.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

TEST(ErrorSignature, JoinsTheErrorsPlaceWithUnderscores) {
    ErrorRecord fresh;
    EXPECT_EQ(L"____0_0", error_signature(fresh));

    ErrorRecord record;
    record.ProjectName = L"Orders";
    record.Version = L"1.2.0";
    record.Module = L"modPrint";
    record.Routine = L"PrintAll";
    record.LineNumber = 120;
    record.ErrorNumber = 11;
    EXPECT_EQ(L"Orders_1.2.0_modPrint_PrintAll_120_11", error_signature(record));

    // Negative numbers keep their minus sign, with no padding or conversion.
    record.LineNumber = -5;
    record.ErrorNumber = -2147221504;
    EXPECT_EQ(L"Orders_1.2.0_modPrint_PrintAll_-5_-2147221504", error_signature(record));
}

} // namespace
} // namespace tarquel
