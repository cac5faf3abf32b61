// The names of the variable dump's elements, nested and with characters of code 0.
#include "core/dump_names.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace std::string_literals;

// The s suffix builds strings by length; a plain literal would end at its first NUL.
TEST(DumpNames, CharactersOfCodeZeroAreShown) {
    const struct {
        std::wstring text, shown;
    } cases[] = {
        {L"", L""},
        {L"Count", L"Count"},
        {L"a\0b"s, L"a{Null}b"},
        {L"\0"s, L"{Null}"},
        {L"\0\0"s, L"{Null}{Null}"},
        {L"V kind=\"\0\""s, L"V kind=\"{Null}\""},
        {L"\u00e9t\u00e9\0"s, L"\u00e9t\u00e9{Null}"},
        {std::wstring(10000, L'\0'),
         [] {
             // Ten thousand NULs make 60000 characters; the expected text is built without the
             // function under test.
             std::wstring all;
             for (int i = 0; i < 10000; ++i)
                 all += L"{Null}";
             return all;
         }()},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters, or the long row would flood a failure message.
        SCOPED_TRACE(testing::PrintToString(c.shown.substr(0, 40)));
        EXPECT_EQ(c.shown, with_nulls_shown(c.text));
    }
}

// A leading blank gives an empty tag name, just as empty text does.
TEST(DumpNames, TheTagEndsAtTheFirstBlank) {
    EXPECT_EQ(L"Grid", dump_tag_name(L"Grid Index=\"2,0\""));
    EXPECT_EQ(L"C[1]", dump_tag_name(L"C[1]"));
    EXPECT_EQ(L"", dump_tag_name(L" x"));
    EXPECT_EQ(L"", dump_tag_name(L""));
}

// XML allows an attribute once per element, so an Index already there is replaced: A Index="1"
// becomes A Index="2,0". For a collection item it is dropped, and the number goes right behind the
// tag name: V kind="x" Index="1" gives V[3] kind="x". Only a closed Index after a blank counts as
// one; text that is part of the tag name stays.
TEST(DumpNames, NestedElementsCarryOneIndexAttribute) {
    const struct {
        const char* what;
        std::wstring container;
        std::wstring array_element;   // at indices 2,0
        std::wstring collection_item; // item 3
    } cases[] = {
        {"a plain name", L"A", L"A Index=\"2,0\"", L"A[3]"},
        {"an element of an array", L"A Index=\"1\"", L"A Index=\"2,0\"", L"A[3]"},
        {"an item of a collection", L"C[1]", L"C[1] Index=\"2,0\"", L"C[1][3]"},
        {"the caller's attribute is kept", L"V kind=\"x\"", L"V kind=\"x\" Index=\"2,0\"",
         L"V[3] kind=\"x\""},
        {"the caller's attribute beside an index", L"V kind=\"x\" Index=\"1\"",
         L"V kind=\"x\" Index=\"2,0\"", L"V[3] kind=\"x\""},
        {"an index before the caller's attribute", L"V Index=\"1\" kind=\"x\"",
         L"V Index=\"2,0\" kind=\"x\"", L"V[3] kind=\"x\""},
        {"an index left open is no attribute", L"V Index=\"1", L"V Index=\"1 Index=\"2,0\"",
         L"V[3] Index=\"1"},
        {"an index in the tag name is no attribute", L"Index=\"1\"", L"Index=\"1\" Index=\"2,0\"",
         L"Index=\"1\"[3]"},
        {"an empty name", L"", L" Index=\"2,0\"", L"[3]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.array_element, array_element_name(c.container, L"2,0"));
        EXPECT_EQ(c.collection_item, collection_item_name(c.container, 3));
    }
    // A negative number is written as it is.
    EXPECT_EQ(L"C[-1]", collection_item_name(L"C", -1));
}

} // namespace
} // namespace tarquel
