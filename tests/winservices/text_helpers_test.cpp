/*
 * Checks the text functions that the library shares: picking and splitting pieces, filling
 * placeholders, taking "name:value" items apart and putting them together, trimming, and reading a
 * text as true. Most tests are tables of input and expected result, run in a loop with the input
 * traced. Several functions count in 16 bits, and one test stands exactly on those limits to show
 * the last input that works and one that overflows. Texts with a NUL inside are built with an
 * explicit length, since they have to be handled whole.
 */
#include "winservices/text_helpers.h"

#include "winservices/runtime_error.h"

#include <gtest/gtest.h>

namespace tarquel::text {
namespace {

using pieces = std::vector<std::wstring>;

// Turns a raised error into its number so that it can be compared in one line; 0 means that the
// call raised nothing. Exceptions of other types pass through and fail the test.
std::int32_t error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const runtime_error& error) {
        return error.number();
    }
    return 0;
}

TEST(Field, CountsPiecesFromOne) {
    // An index below 1 counts as 1, so 0 and -7 both give "x", and one past the last piece gives
    // empty text. Empty pieces are counted: in "a,,b" the b is the third. A delimiter may be
    // longer than one character.
    const struct {
        const wchar_t* text;
        const wchar_t* delimiter;
        std::int16_t index;
        const wchar_t* piece;
    } cases[] = {
        {L"x,y,z", L",", 3, L"z"},     {L"x,y,z", L",", 4, L""},  {L"x,y,z", L",", 0, L"x"},
        {L"x,y,z", L",", -7, L"x"},    {L"x,y,z", L",", 2, L"y"}, {L",a", L",", 1, L""},
        {L"a,,b", L",", 3, L"b"},      {L"a,", L",", 2, L""},     {L"", L",", 1, L""},
        {L"a\r\nb", L"\r\n", 2, L"b"}, {L"abc", L",", 1, L"abc"}, {L"\xE9,\xFC", L",", 2, L"\xFC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text))
                                        << " index " << c.index);
        EXPECT_EQ(c.piece, field(c.text, c.delimiter, c.index));
    }
    // The length of 5 keeps the text behind the NUL. The first piece runs up to the comma and so
    // has three characters, the NUL among them.
    const std::wstring with_nul(L"a\0b,c", 5);
    EXPECT_EQ(std::wstring(L"a\0b", 3), field(with_nul, L",", 1));
}

TEST(Split, StopsAtTheFirstEmptyPiece) {
    // In the first row the doubled line end makes an empty third piece, so c is dropped. Where the
    // very first piece is empty, the array is not touched and still holds "kept".
    const struct {
        const wchar_t* text;
        pieces expected;
    } cases[] = {
        {L"a\r\nb\r\n\r\nc", {L"a", L"b"}},
        {L"a\r\nb\r\n", {L"a", L"b"}},
        {L"one", {L"one"}},
        {L"\r\nafter", {L"kept"}},
        {L"", {L"kept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)));
        pieces result{L"kept"};
        split(c.text, L"\r\n", result);
        EXPECT_EQ(c.expected, result);
    }
}

TEST(Split, ReplacesWhatTheArrayHeld) {
    // The array starts out longer than the result, so old entries left behind the new one would
    // show.
    pieces result{L"old1", L"old2", L"old3"};
    split(L"new", L",", result);
    EXPECT_EQ(pieces{L"new"}, result);
}

TEST(SixteenBitLimits, OverflowBeyondThemAndNotBefore) {
    // With 32766 characters in front, the delimiter stands at position 32767, the largest 16-bit
    // number. One more character moves it to 32768, which overflows.
    const std::wstring longest(32766, L'a');
    EXPECT_EQ(longest, field(longest + L",b", L",", 1));
    EXPECT_EQ(error_number::overflow, error_of([&] { field(longest + L"a,b", L",", 1); }));
    // A last piece with no delimiter after it is never measured.
    EXPECT_EQ(longest + L"aaa", field(L"x," + longest + L"aaa", L",", 2));

    pieces result;
    std::wstring many;
    // Makes 32766 pieces, each with its comma; the empty rest behind the last comma ends the
    // split. Adding "p,q" below brings the count to 32768.
    for (int i = 0; i < 32766; ++i)
        many += L"p,";
    split(many, L",", result);
    EXPECT_EQ(32766u, result.size());
    EXPECT_EQ(error_number::overflow, error_of([&] { split(many + L"p,q", L",", result); }));

    EXPECT_EQ(error_number::overflow,
              error_of([&] { parse_for_parameters(std::wstring(32767, L'a') + L"%1%", {L"v"}); }));
    // The closing percent sign stands at 32767 and still fits. With one more character in front,
    // as in the next call, it stands at 32768, though the opening sign is still within the limit.
    EXPECT_EQ(std::wstring(32764, L'a') + L"v",
              parse_for_parameters(std::wstring(32764, L'a') + L"%1%", {L"v"}));
    EXPECT_EQ(error_number::overflow,
              error_of([&] { parse_for_parameters(std::wstring(32765, L'a') + L"%1%", {L"v"}); }));
    // The range is that of a signed 16-bit number, -32768 to 32767, so this is the first value
    // above it.
    EXPECT_EQ(error_number::overflow, error_of([] { to_int16(32768); }));
    EXPECT_EQ(-32768, to_int16(-32768));
}

TEST(ParseForParameters, FillsNumberedPlaceholders) {
    // A placeholder without a value becomes empty, so "a %2% b" with one value keeps both blanks.
    // Text that has been put in is not searched again: a first value of "%2%" stays as it is while
    // the real %2% becomes y. The number is read from the leading digits, so %1x% counts as 1,
    // whereas %%, %0% and a single percent sign remain text.
    const struct {
        const wchar_t* text;
        pieces values;
        const wchar_t* expected;
    } cases[] = {
        {L"Error %1% - %2% returned when attempting to open a mail session",
         {L"5", L"Not logged on"},
         L"Error 5 - Not logged on returned when attempting to open a mail session"},
        {L"a %2% b", {L"one"}, L"a  b"},
        {L"100% sure", {L"x"}, L"100% sure"},
        {L"%1%%1%", {L"x"}, L"xx"},
        {L"%1% keeps %2% as text", {L"%2%", L"y"}, L"%2% keeps y as text"},
        {L"%1x%", {L"v"}, L"v"},
        {L"no values %1%", {}, L"no values "},
        {L"%% and %0%", {L"v"}, L"%% and %0%"},
        {L"", {L"v"}, L""},
        {L"\xE9%1%\xFC", {L"\x263A"}, L"\xE9\x263A\xFC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(c.expected, parse_for_parameters(c.text, c.values));
    }
}

TEST(TagClassAndField, SplitAtTheFirstColon) {
    // Later colons belong to the value, so "fixurl:x:y" gives "x:y". Without a colon the whole
    // item is the value and the name is "Unknown"; a colon in front gives an empty name instead.
    const struct {
        const wchar_t* item;
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {
        {L"fixurl:x:y", L"fixurl", L"x:y"},
        {L"Hello", L"Unknown", L"Hello"},
        {L":abc", L"", L"abc"},
        {L"name:", L"name", L""},
        {L"", L"Unknown", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << testing::PrintToString(std::wstring(c.item)));
        EXPECT_EQ(c.name, tag_class(c.item));
        EXPECT_EQ(c.value, tag_field(c.item));
    }
}

TEST(SharedTextHelpers, BlanksCaseAndTrailingBackslash) {
    // Trimming takes blanks from both ends but leaves a tab, as the fourth row shows. The
    // backslash is added unless the text ends in one, so empty text becomes a single backslash,
    // and blanks are kept.
    const struct {
        const wchar_t* text;
        const wchar_t* trimmed;
        const wchar_t* lowered;
        const wchar_t* folder;
    } cases[] = {
        {L"", L"", L"", L"\\"},
        {L"   ", L"", L"   ", L"   \\"},
        {L"  Acme Ltd. ", L"Acme Ltd.", L"  acme ltd. ", L"  Acme Ltd. \\"},
        {L"\tC:\\Dir\\", L"\tC:\\Dir\\", L"\tc:\\dir\\", L"\tC:\\Dir\\"},
        {L"TRUE", L"TRUE", L"true", L"TRUE\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(c.trimmed, trim_blanks(c.text));
        EXPECT_EQ(c.lowered, lower_case(c.text));
        EXPECT_EQ(c.folder, with_trailing_backslash(c.text));
    }
}

TEST(FormItem, IsReadBackByTagClassAndField) {
    // The name must not contain a colon, because reading back splits at the first one. The value
    // may: "a:b" makes "UserNotes:a:b" and returns whole.
    const struct {
        std::wstring name;
        std::wstring value;
        const wchar_t* item;
    } cases[] = {
        {L"ProxyPort", L"8080", L"ProxyPort:8080"},
        {L"UserNotes", L"", L"UserNotes:"},
        {L"UserNotes", L"a:b", L"UserNotes:a:b"},
        {L"Name", std::wstring(L"x\0y", 3), L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "name " << testing::PrintToString(c.name));
        const std::wstring item = form_item(c.name, c.value);
        // An empty column marks the value with a NUL inside, which a plain literal cannot spell
        // for this comparison. That row is checked by reading it back.
        if (*c.item)
            EXPECT_EQ(c.item, item);
        EXPECT_EQ(c.name, tag_class(item));
        EXPECT_EQ(c.value, tag_field(item));
    }
}

// The two readings stay apart: a setting written by the library is on for "True" alone, a dialog
// switch for the "1" or "true" that installers write too.
TEST(TrueReadings, ExactWordAndDialogSwitch) {
    // Both readings take the text as it stands: a blank before or after "True" makes it false, and
    // so does a NUL at its end. The texts are std::wstring so that the last row can hold five
    // characters, the NUL included.
    const struct {
        std::wstring text;
        bool exactly_true;
        bool one_or_true;
    } cases[] = {
        {L"True", true, true},
        {L"true", false, true},
        {L"TRUE", false, true},
        {L"tRuE", false, true},
        {L"1", false, true},
        {L"", false, false},
        {L"0", false, false},
        {L"11", false, false},
        {L" True", false, false},
        {L"True ", false, false},
        {L"yes", false, false},
        {L"-1", false, false},
        {std::wstring(L"True\0", 5), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(c.text));
        EXPECT_EQ(c.exactly_true, is_exactly_true(c.text));
        EXPECT_EQ(c.one_or_true, is_one_or_true(c.text));
    }
}

} // namespace
} // namespace tarquel::text
