/*
 * Holds decode_form to the encoder at the other end: what encode_form_value writes must come back
 * byte for byte, and bodies it could not have written must raise bad_input. The tables in between
 * pin down the choices a general form decoder makes differently, such as a plus sign that stays a
 * plus sign.
 */
#include "site/logic/bad_input.h"
#include "site/logic/form_decoding.h"
#include "transport/form_encoding.h"

#include <gtest/gtest.h>

namespace tarquel::site {
namespace {

// The library's own encoder writes the body; the site's decoder must read back every byte.
std::string library_encoded(std::string_view ansi) {
    // The encoder returns wide characters; narrowing them loses nothing as long as its output is
    // ASCII.
    std::string ascii;
    for (const wchar_t c : encode_form_value(ansi))
        ascii.push_back(static_cast<char>(c));
    return ascii;
}

TEST(FormDecoding, ReadsBackWhatTheLibrarysEncoderWrote) {
    // The counter is an int because a char could not reach 256 and the loop would not end.
    std::string every_byte;
    for (int c = 0; c < 256; ++c)
        every_byte.push_back(static_cast<char>(c));
    // The last value needs its length of 10 spelled out: built from the literal alone it would end
    // at the null, after three characters.
    const std::string values[] = {"",
                                  "a b=c&d.1",
                                  "x:y",
                                  every_byte,
                                  std::string(100000, '%'),
                                  "line\r\nnext",
                                  std::string("nul\0inside", 10)};
    for (const std::string& value : values) {
        SCOPED_TRACE(testing::PrintToString(value.substr(0, 40)));
        // The empty field behind the value shows that an ampersand inside the value was escaped
        // and did not end it early.
        const auto fields = decode_form("Name=" + library_encoded(value) + "&Other=");
        ASSERT_EQ(2u, fields.size());
        EXPECT_EQ((form_field{"Name", value}), fields[0]);
        EXPECT_EQ((form_field{"Other", ""}), fields[1]);
    }
}

TEST(FormDecoding, TakesWhatTheEncoderCouldWriteAndLowerCaseEscapes) {
    // Only the first equals sign separates name from value, so A=x=y has the value x=y. Names
    // given twice are both kept, in order; refusing them is left to the callers.
    const struct {
        const char* body;
        std::vector<form_field> fields;
    } cases[] = {
        {"", {}},
        {"A=", {{"A", ""}}},
        {"A=x=y", {{"A", "x=y"}}},
        {"A=%e9%E9", {{"A", "\xE9\xE9"}}},
        {"A=1.2+3", {{"A", "1.2+3"}}}, // raw printable ASCII stands for itself; "+" is no blank
        {"A=1&A=2", {{"A", "1"}, {"A", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(c.fields, decode_form(c.body));
    }
}

TEST(FormDecoding, RefusesWhatTheEncoderNeverWrites) {
    // The length 3 matters in the case with the null: without it the body would be A=, which is
    // valid.
    const std::string cases[] = {
        "A",        "=x",     "A=%",  "A=%4",    "A=%G0",  "A=a b",
        "A=\r\nB=", "A=\xE9", "A=x&", "A=x&&B=", "A%41=x", std::string("A=\0", 3),
        "A\x01=x",
    };
    for (const std::string& body : cases) {
        SCOPED_TRACE(testing::PrintToString(body));
        EXPECT_THROW(decode_form(body), bad_input);
    }
}

TEST(FormDecoding, AReasonQuotesAtMostTheStartOfALongName) {
    try {
        // The value's broken escape forces the refusal; the reason must stay under 100 bytes
        // though the name has 100000.
        decode_form(std::string(100000, 'N') + "=%");
        FAIL() << "no bad_input";
    } catch (const bad_input& e) {
        EXPECT_LT(std::string_view(e.what()).size(), 100u);
    }
}

} // namespace
} // namespace tarquel::site
