/*
 * Checks the text form of variables, from single automation values to whole objects of the
 * library. Values are built as raw VARIANTs, passed to wdltFormatVariable with a name, a nesting
 * limit and an indent, and compared with the exact text, line ends included. Containers are
 * written by the same rules again for each element, so the tests also cover position names, errors
 * inside an element and the limits that end a dump. Scripted collections count their references,
 * which shows whether the dump gives back what it takes. The last tests go through
 * wdltDumpVariables, which writes the variables of one object after another.
 */
#include "core/variable_dump.h"

#include "core/error_record.h"
#include "diagnosis/frmConnectError.h"
#include "diagnosis/frmDiagnosis.h"
#include "diagnosis/frmProxySettings.h"
#include "diagnosis/frmSendErrorReport.h"
#include "dialogs/frmError.h"
#include "library/event_logging_object.h"
#include "tests/support/scripted_collection.h"
#include "tests/support/variants.h"
#include "transport/HTTPTransfer.h"
#include "transport/Transfer.h"
#include "winservices/registry.h"
#include "winservices/unique_handle.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <functional>

namespace tarquel {
namespace {

using test::scripted_collection;

using test::number_variant;
using test::object_variant;

// A text value that the fixture frees.
struct owned_values {
    // Owns what the returned VARIANTs point to. Those are shallow copies that share the string or
    // array, so they must not be cleared by the caller and must not be used once this object is
    // gone.
    std::vector<unique_variant> held;
    VARIANT text(const std::wstring& value) {
        held.emplace_back();
        V_VT(held.back().get()) = VT_BSTR;
        // The length is passed explicitly, so characters of code 0 inside the text or at its end
        // are kept.
        V_BSTR(held.back().get()) =
            ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        return *held.back().get();
    }
    // Each bound is a count followed by the lowest index: {3, 5} means the three indices 5, 6 and
    // 7.
    VARIANT array(VARTYPE type, std::vector<SAFEARRAYBOUND> bounds) {
        held.emplace_back();
        V_VT(held.back().get()) = VT_ARRAY | type;
        V_ARRAY(held.back().get()) =
            ::SafeArrayCreate(type, static_cast<UINT>(bounds.size()), bounds.data());
        return *held.back().get();
    }
};

// Puts `value` at the element whose indices are given first dimension first; the caller asserts
// that it is there.
[[nodiscard]] bool put(const VARIANT& array, std::vector<LONG> indices, VARIANT value) {
    // SafeArrayPutElement wants a pointer to the element type: the whole VARIANT for an array of
    // variants, the bare number for one of VT_I4. It stores a copy, which means a reference of its
    // own for an object and a separate array for an array, so later changes to the source do not
    // show in the container.
    return ::SafeArrayPutElement(V_ARRAY(&array), indices.data(),
                                 V_VT(&array) == (VT_ARRAY | VT_VARIANT)
                                     ? static_cast<void*>(&value)
                                     : static_cast<void*>(&V_I4(&value))) == S_OK;
}

// Also fixes that markup in a value is not escaped: "x<y" is written as it is.
TEST(VariableDump, ScalarsAndSpecialValues) {
    owned_values values;
    VARIANT empty{};
    VARIANT null_value{};
    V_VT(&null_value) = VT_NULL;
    VARIANT missing{};
    // This error code is how automation passes an optional argument that was left out. It is
    // written as an empty element, unlike an empty variant, which gives "{Empty}".
    V_VT(&missing) = VT_ERROR;
    V_ERROR(&missing) = DISP_E_PARAMNOTFOUND;
    VARIANT truth{};
    V_VT(&truth) = VT_BOOL;
    V_BOOL(&truth) = VARIANT_TRUE;
    VARIANT nothing = object_variant(nullptr);
    VARIANT no_unknown{};
    V_VT(&no_unknown) = VT_UNKNOWN;
    scripted_collection plain(false);
    VARIANT some_unknown{};
    V_VT(&some_unknown) = VT_UNKNOWN;
    // No reference is added for this pointer, and the plain VARIANT releases none, so the count of
    // the local object stays balanced.
    V_UNKNOWN(&some_unknown) = &plain;
    VARIANT five = number_variant(5);
    VARIANT by_reference{};
    V_VT(&by_reference) = VT_BYREF | VT_I4;
    // Both references point into `five`, which has to stay alive and unchanged while the table is
    // used. They are followed to the value and leave no trace in the text.
    V_I4REF(&by_reference) = &V_I4(&five);
    VARIANT variant_reference{};
    V_VT(&variant_reference) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&variant_reference) = &five;

    const struct {
        std::wstring name;
        VARIANT value;
        // The number of blanks before the element: 4 moves the same "<Count>" line four places to
        // the right.
        std::int32_t indent;
        std::wstring expected;
    } cases[] = {
        {L"Count", five, 0, L"<Count>5</Count>\r\n"},
        {L"Count", five, 4, L"    <Count>5</Count>\r\n"},
        {L"Count", by_reference, 0, L"<Count>5</Count>\r\n"},
        {L"Count", variant_reference, 0, L"<Count>5</Count>\r\n"},
        {L"S", values.text(std::wstring(L"a\0b", 3)), 0, L"<S>a{Null}b</S>\r\n"},
        {L"S", values.text(std::wstring(L"\0\0", 2)), 0, L"<S>{Null}{Null}</S>\r\n"},
        {L"S", values.text(L"x<y"), 0, L"<S>x<y</S>\r\n"},
        {L"S", values.text(L""), 0, L"<S></S>\r\n"},
        {L"S", values.text(L"\u00e9t\u00e9"), 0, L"<S>\u00e9t\u00e9</S>\r\n"},
        {L"B", truth, 0, L"<B>True</B>\r\n"},
        {L"V", empty, 0, L"<V>{Empty}</V>\r\n"},
        {L"V", null_value, 0, L"<V>{Null}</V>\r\n"},
        {L"V", missing, 0, L"<V></V>\r\n"},
        {L"V", nothing, 0, L"<V>{Nothing}</V>\r\n"},
        {L"V", no_unknown, 0, L"<V>{Nothing}</V>\r\n"},
        {L"V", some_unknown, 0, L"<V>{DataObject}</V>\r\n"},
        {L"V kind=\"x\"", five, 2, L"  <V kind=\"x\">5</V>\r\n"},
        // A name is written as values are: a character of code 0 as "{Null}".
        {std::wstring(L"N\0x", 3), five, 0, L"<N{Null}x>5</N{Null}x>\r\n"},
        {std::wstring(L"\0", 1), empty, 0, L"<{Null}>{Empty}</{Null}>\r\n"},
        {std::wstring(L"V kind=\"\0\"", 10), five, 0, L"<V kind=\"{Null}\">5</V>\r\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.expected, wdltFormatVariable(row.name, row.value, 99, row.indent));
    }
}

// An object is written by its default member's value if it has one, and otherwise by its class or
// as "{Object}".
TEST(VariableDump, ObjectsByTheirClassOrDefaultMember) {
    com_ptr<IDispatch> logging;
    ASSERT_EQ(S_OK, create_event_logging_object(IID_IDispatch, logging.put_void()));
    EXPECT_EQ(L"<V>{EventLogging}</V>\r\n",
              wdltFormatVariable(L"V", object_variant(logging.get()), 99, 0));

    scripted_collection with_default(false);
    with_default.default_value(number_variant(42));
    EXPECT_EQ(L"<V>42</V>\r\n", wdltFormatVariable(L"V", object_variant(&with_default), 99, 0));

    // A default member that raises fails the element, as reading its value would; one that wants
    // an argument, or fails without raising, leaves the object to stand for itself.
    const struct {
        // Each row uses one of the two ways to fail. The low 16 bits of a 0x800A code are the
        // error number: 0x800A03EC ends in 0x03EC, which is 1004. Running out of memory has no
        // such number in its code and is reported as error 7.
        const char* what;
        HRESULT raised;   // as an exception of the member
        HRESULT returned; // as the result of the call
        std::wstring expected;
    } defaults[] = {
        {"raises error 5", static_cast<HRESULT>(0x800A0005), S_OK,
         L"{Error 5 formatting for output}"},
        {"raises error 1004", static_cast<HRESULT>(0x800A03EC), S_OK,
         L"{Error 1004 formatting for output}"},
        {"raises out of memory", E_OUTOFMEMORY, S_OK, L"{Error 7 formatting for output}"},
        {"a script's member raises error 5", S_OK, static_cast<HRESULT>(0x800A0005),
         L"{Error 5 formatting for output}"},
        {"wants an argument", S_OK, DISP_E_BADPARAMCOUNT, L"<V>{Object}</V>\r\n"},
        {"wants an argument that is not optional", S_OK, DISP_E_PARAMNOTOPTIONAL,
         L"<V>{Object}</V>\r\n"},
        {"is not implemented", S_OK, E_NOTIMPL, L"<V>{Object}</V>\r\n"},
    };
    for (const auto& row : defaults) {
        SCOPED_TRACE(row.what);
        scripted_collection faulty(false);
        // S_OK in the first column means that the member does not raise and the call itself
        // returns the second column.
        if (FAILED(row.raised))
            faulty.raise_from_default(row.raised);
        else
            faulty.fail_default(row.returned);
        // An error text stands in for the whole element: no tags, no indent and no line end.
        EXPECT_EQ(row.expected, wdltFormatVariable(L"V", object_variant(&faulty), 99, 0));
        // The one reference left is the object's own, so the dump has released what it took even
        // on the failing paths.
        EXPECT_EQ(1u, faulty.references());
    }
    scripted_collection raising(false);
    raising.raise_from_default(static_cast<HRESULT>(0x800A0005));
    scripted_collection holding;
    holding.add(object_variant(&raising));
    holding.add(number_variant(7));
    // Because the error text has no line end, the second item follows on the same line, after its
    // own two blanks of indent. It is still numbered 2.
    EXPECT_EQ(L"<C>\r\n{Error 5 formatting for output}  <C[2]>7</C[2]>\r\n</C>\r\n",
              wdltFormatVariable(L"C", object_variant(&holding), 99, 0));
    // The collection holds a reference to the raising object and has to let go of it before the
    // count is checked.
    holding.clear();
    EXPECT_EQ(1u, raising.references());
    // A default member that wants an argument, as an indexed one does, must not keep the items
    // from being listed.
    scripted_collection indexed_collection;
    indexed_collection.fail_default(DISP_E_BADPARAMCOUNT);
    indexed_collection.add(number_variant(7));
    EXPECT_EQ(L"<C>\r\n  <C[1]>7</C[1]>\r\n</C>\r\n",
              wdltFormatVariable(L"C", object_variant(&indexed_collection), 99, 0));

    // No answer to the collection test: its items are not listed.
    scripted_collection not_a_collection(false);
    not_a_collection.add(number_variant(7));
    EXPECT_EQ(L"<V>{Object}</V>\r\n",
              wdltFormatVariable(L"V", object_variant(&not_a_collection), 99, 0));
    EXPECT_EQ(1u, not_a_collection.references());
}

// Items are numbered from 1 behind the collection's name and indented two blanks deeper than the
// collection, whatever indent it starts with.
TEST(VariableDump, CollectionsListTheirItems) {
    owned_values values;
    scripted_collection collection;
    collection.add(number_variant(7));
    collection.add(values.text(L"a"));
    EXPECT_EQ(L"<C>\r\n  <C[1]>7</C[1]>\r\n  <C[2]>a</C[2]>\r\n</C>\r\n",
              wdltFormatVariable(L"C", object_variant(&collection), 99, 0));
    EXPECT_EQ(L"  <C>\r\n    <C[1]>7</C[1]>\r\n    <C[2]>a</C[2]>\r\n  </C>\r\n",
              wdltFormatVariable(L"C", object_variant(&collection), 99, 2));
    EXPECT_EQ(1u, collection.references());

    // An empty collection still gets its opening and closing lines, which sets it apart from an
    // empty text on one line.
    scripted_collection empty;
    EXPECT_EQ(L"<C>\r\n</C>\r\n", wdltFormatVariable(L"C", object_variant(&empty), 99, 0));
}

// The failure of the inner enumeration discards that element completely: no "<C[1]>" is left open
// in front of the error text.
TEST(VariableDump, AFailingElementIsReplacedAndTheNextFollows) {
    scripted_collection failing;
    failing.fail_enumeration(static_cast<HRESULT>(0x800A0005));
    scripted_collection outer;
    outer.add(object_variant(&failing));
    outer.add(number_variant(7));
    EXPECT_EQ(L"<C>\r\n{Error 5 formatting for output}  <C[2]>7</C[2]>\r\n</C>\r\n",
              wdltFormatVariable(L"C", object_variant(&outer), 99, 0));
    // At the top level there is nothing around the failing element, so the error text is the whole
    // result.
    EXPECT_EQ(L"{Error 5 formatting for output}",
              wdltFormatVariable(L"C", object_variant(&failing), 99, 0));
    outer.clear();
    EXPECT_EQ(1u, failing.references());
}

// Without a limit of its own the dump would never end here, and the 99 passed in does not lift
// that limit.
TEST(VariableDump, ACollectionHoldingItselfEnds) {
    scripted_collection self;
    self.add(number_variant(1));
    // The second item is the collection itself, so each level adds one more "[2]" to the name.
    self.add(object_variant(&self));
    const std::wstring text = wdltFormatVariable(L"C", object_variant(&self), 99, 0);
    // An item at depth 3 lists three levels of collections below it; the next gets the note.
    EXPECT_NE(std::wstring::npos, text.find(L"        <C[2][2][2][2]>{Dump truncated at the "
                                            L"nesting limit}</C[2][2][2][2]>\r\n"))
        << text;
    EXPECT_EQ(std::wstring::npos, text.find(L"[2][2][2][2][")) << text;
    // The six characters are the outermost closing tag and its line end: a truncated dump still
    // closes what it opened.
    EXPECT_EQ(L"</C>\r\n", text.substr(text.size() - 6));
    // The collection holds a reference to itself, and only emptying it breaks the circle.
    self.clear();
    EXPECT_EQ(1u, self.references());
}

TEST(VariableDump, ArraysFirstIndexSlowest) {
    owned_values values;
    // Two elements starting at index 1; the Index attribute shows the array's own indices, not
    // positions counted from 0.
    VARIANT one = values.array(VT_I4, {{2, 1}});
    ASSERT_TRUE(put(one, {1}, number_variant(10)));
    ASSERT_TRUE(put(one, {2}, number_variant(20)));
    EXPECT_EQ(L"<A>\r\n  <A Index=\"1\">10</A>\r\n  <A Index=\"2\">20</A>\r\n</A>\r\n",
              wdltFormatVariable(L"A", one, 99, 0));

    // Bounds 0..1 and 5..7: the second dimension runs fastest.
    VARIANT grid = values.array(VT_VARIANT, {{2, 0}, {3, 5}});
    // The value encodes its place: 10 times the first index plus the second, so [1,5] holds 15,
    // and a wrong order would show in the numbers as well as in the attributes.
    for (LONG i = 0; i <= 1; ++i)
        for (LONG j = 5; j <= 7; ++j)
            ASSERT_TRUE(put(grid, {i, j}, number_variant(i * 10 + j)));
    EXPECT_EQ(L"<G>\r\n"
              L"  <G Index=\"0,5\">5</G>\r\n  <G Index=\"0,6\">6</G>\r\n"
              L"  <G Index=\"0,7\">7</G>\r\n  <G Index=\"1,5\">15</G>\r\n"
              L"  <G Index=\"1,6\">16</G>\r\n  <G Index=\"1,7\">17</G>\r\n"
              L"</G>\r\n",
              wdltFormatVariable(L"G", grid, 99, 0));

    // The bounds are 0..0, -1..0 and 3..4, which makes four elements and includes a negative
    // index. Only [0,0,4] is set; SafeArrayCreate zeroes the others.
    VARIANT cube = values.array(VT_I4, {{1, 0}, {2, -1}, {2, 3}});
    ASSERT_TRUE(put(cube, {0, 0, 4}, number_variant(9)));
    EXPECT_EQ(L"<K>\r\n  <K Index=\"0,-1,3\">0</K>\r\n  <K Index=\"0,-1,4\">0</K>\r\n"
              L"  <K Index=\"0,0,3\">0</K>\r\n  <K Index=\"0,0,4\">9</K>\r\n</K>\r\n",
              wdltFormatVariable(L"K", cube, 99, 0));

    // Elements of a new variant array start as VT_EMPTY and are listed as such, not skipped.
    VARIANT with_empty = values.array(VT_VARIANT, {{1, 3}});
    EXPECT_EQ(L"  <A>\r\n    <A Index=\"3\">{Empty}</A>\r\n  </A>\r\n",
              wdltFormatVariable(L"A", with_empty, 99, 2));
}

TEST(VariableDump, ArraysWithoutElementsOrWithTooManyDimensions) {
    owned_values values;
    // The array type is set but the array pointer is null, as in a dynamic array that was never
    // given bounds.
    VARIANT never{};
    V_VT(&never) = VT_ARRAY | VT_VARIANT;
    EXPECT_EQ(L"<A>\r\n{UnInitialised Array}</A>\r\n", wdltFormatVariable(L"A", never, 99, 0));

    // Three dimensions, as in the cube above, are still listed. From four on a note with the
    // number of dimensions takes the place of the elements.
    VARIANT four = values.array(VT_I4, {{2, 0}, {2, 0}, {2, 0}, {2, 0}});
    EXPECT_EQ(L"<A>\r\n{Dump truncated at 4 dimensions}</A>\r\n",
              wdltFormatVariable(L"A", four, 99, 0));
    // The note has neither an indent nor a line end of its own, so the two blanks of the closing
    // tag follow it directly.
    VARIANT five = values.array(VT_I4, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}});
    EXPECT_EQ(L"  <A>\r\n{Dump truncated at 5 dimensions}  </A>\r\n",
              wdltFormatVariable(L"A", five, 99, 2));

    // An array inside an array at the last level allowed.
    VARIANT outer = values.array(VT_VARIANT, {{1, 0}});
    VARIANT inner = values.array(VT_I4, {{1, 0}});
    ASSERT_TRUE(put(outer, {0}, inner));
    // With a limit of 1 the outer array may still list its elements, but the array inside one of
    // them may not and gets the note as its value.
    EXPECT_EQ(L"<A>\r\n  <A Index=\"0\">{Dump truncated at the nesting limit}</A>\r\n</A>\r\n",
              wdltFormatVariable(L"A", outer, 1, 0));
}

// Arrays and collections held in arrays and collections: each element carries its own position
// once, and the nesting shows where it lies.
TEST(VariableDump, NestedElementsNameTheirPositionOnce) {
    // In the nested rows an inner element shows only its own index, as in "<A Index=\"0\">", and
    // not the list of indices that led to it.
    owned_values values;
    scripted_collection collection;
    collection.add(number_variant(7));
    VARIANT inner = values.array(VT_I4, {{1, 0}});
    ASSERT_TRUE(put(inner, {0}, number_variant(7)));
    VARIANT outer = values.array(VT_VARIANT, {{2, 0}});
    // Element 0 is left unset, so the same dump shows an empty element beside a nested array.
    ASSERT_TRUE(put(outer, {1}, inner));
    VARIANT holding_collection = values.array(VT_VARIANT, {{1, 0}});
    ASSERT_TRUE(put(holding_collection, {0}, object_variant(&collection)));
    scripted_collection holding_array;
    holding_array.add(inner);
    VARIANT deep = values.array(VT_VARIANT, {{1, 0}});
    // The array is copied with everything in it, which gives three levels that are independent of
    // the ones above.
    ASSERT_TRUE(put(deep, {0}, outer));

    const struct {
        const char* what;
        std::wstring name;
        VARIANT value;
        std::wstring expected;
    } cases[] = {
        {"an array in an array element", L"A", outer,
         L"<A>\r\n  <A Index=\"0\">{Empty}</A>\r\n  <A Index=\"1\">\r\n"
         L"    <A Index=\"0\">7</A>\r\n  </A>\r\n</A>\r\n"},
        {"three levels of arrays", L"A", deep,
         L"<A>\r\n  <A Index=\"0\">\r\n    <A Index=\"0\">{Empty}</A>\r\n"
         L"    <A Index=\"1\">\r\n      <A Index=\"0\">7</A>\r\n    </A>\r\n  </A>\r\n</A>\r\n"},
        {"a collection in an array element", L"A", holding_collection,
         L"<A>\r\n  <A Index=\"0\">\r\n    <A[1]>7</A[1]>\r\n  </A>\r\n</A>\r\n"},
        {"an array in a collection", L"C", object_variant(&holding_array),
         L"<C>\r\n  <C[1]>\r\n    <C[1] Index=\"0\">7</C[1]>\r\n  </C[1]>\r\n</C>\r\n"},
        {"the caller's attribute stays on every level", L"A kind=\"x\"", outer,
         L"<A kind=\"x\">\r\n  <A kind=\"x\" Index=\"0\">{Empty}</A>\r\n"
         L"  <A kind=\"x\" Index=\"1\">\r\n    <A kind=\"x\" Index=\"0\">7</A>\r\n  </A>\r\n"
         L"</A>\r\n"},
        {"a name with a character of code 0", std::wstring(L"A\0", 2), inner,
         L"<A{Null}>\r\n  <A{Null} Index=\"0\">7</A{Null}>\r\n</A{Null}>\r\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.expected, wdltFormatVariable(row.name, row.value, 99, 0));
    }
    // The array that holds the collection owns a reference to it, so the arrays are cleared before
    // the count is checked. From here on the shallow copies in the variables and in the table
    // point to freed memory and must not be used. The later destructors only meet empty variants.
    for (auto& held : values.held)
        ::VariantClear(held.get());
    holding_array.clear();
    EXPECT_EQ(1u, collection.references());
}

TEST(VariableDump, AHugeArrayStopsAtTheSizeLimit) {
    owned_values values;
    // 200,000 empty elements are cheap to create but would give a text of several million
    // characters.
    VARIANT big = values.array(VT_VARIANT, {{200000, 0}});
    const std::wstring text = wdltFormatVariable(L"A", big, 99, 0);
    // The 100 characters of slack leave room for the note and the closing tag, which come after
    // the limit has been reached.
    EXPECT_LT(text.size(), dump_size_limit + 100);
    EXPECT_NE(std::wstring::npos, text.find(L"  {Dump truncated after ")) << text.substr(0, 200);
    EXPECT_EQ(L"</A>\r\n", text.substr(text.size() - 6));
}

// A record type "Point" made in memory, as a compiled caller's type library would hold it.
com_ptr<IRecordInfo> point_record() {
    // The checks in here are EXPECT and not ASSERT because ASSERT returns without a value, which a
    // function with a result cannot do. The library is never saved, so no file is written under
    // its name.
    com_ptr<ICreateTypeLib2> library;
    EXPECT_EQ(S_OK,
              ::CreateTypeLib2(SYS_WIN32, const_cast<LPOLESTR>(L"points.tlb"), library.put()));
    com_ptr<ICreateTypeInfo> type;
    EXPECT_EQ(S_OK,
              library->CreateTypeInfo(const_cast<LPOLESTR>(L"Point"), TKIND_RECORD, type.put()));
    // A record is identified by its GUID, so the type needs one before record information is made
    // from it.
    const GUID id = {0x4d3b9a61, 0x2f0e, 0x4c55, {0x9a, 0x1d, 0x31, 0x7c, 0x5e, 0x88, 0x10, 0x42}};
    type->SetGuid(id);
    VARDESC field{};
    // One field "X" of type VT_I4 held in each instance, which makes the record exactly as large
    // as the LONG used as its data below.
    field.memid = 0;
    field.varkind = VAR_PERINSTANCE;
    field.elemdescVar.tdesc.vt = VT_I4;
    EXPECT_EQ(S_OK, type->AddVarDesc(0, &field));
    type->SetVarName(0, const_cast<LPOLESTR>(L"X"));
    // LayOut fixes offsets and sizes, so it has to come after the field is added and before the
    // type information is asked for.
    EXPECT_EQ(S_OK, type->LayOut());
    com_ptr<ITypeInfo> info;
    EXPECT_EQ(S_OK, type->QueryInterface(IID_ITypeInfo, info.put_void()));
    com_ptr<IRecordInfo> record;
    EXPECT_EQ(S_OK, ::GetRecordInfoFromTypeInfo(info.get(), record.put()));
    return record;
}

TEST(VariableDump, RecordsByTheirTypeName) {
    com_ptr<IRecordInfo> record = point_record();
    ASSERT_TRUE(record);
    LONG data = 3;
    VARIANT point{};
    V_VT(&point) = VT_RECORD;
    // The data and the record information are only lent to this VARIANT. It is never cleared, so
    // nothing tries to free the local variable.
    V_RECORD(&point) = &data;
    V_RECORDINFO(&point) = record.get();
    EXPECT_EQ(L"<V>{UDT - Point}</V>\r\n", wdltFormatVariable(L"V", point, 99, 0));
}

// A dimension is missing if it lies outside 1 to the array's count, which makes dimension 0
// missing as well. An array without bounds has a count of 0 and misses even its first dimension. A
// value that is no array also has a count of 0, but nothing is reported missing for it.
TEST(VariableDump, DimensionsAndMissingDimensions) {
    owned_values values;
    VARIANT never{};
    V_VT(&never) = VT_ARRAY | VT_I4;
    VARIANT two = values.array(VT_I4, {{1, 0}, {1, 0}});
    VARIANT six = values.array(VT_I4, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}});
    // Counting follows the reference to the array behind it, so the result is 2 here and not 0.
    VARIANT referenced{};
    V_VT(&referenced) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&referenced) = &two;
    const VARIANT scalar = number_variant(1);
    const struct {
        const char* what;
        VARIANT value;
        std::int32_t count;
        std::int32_t dimension;
        bool missing;
    } cases[] = {
        {"never dimensioned", never, 0, 1, true},  {"two, first", two, 2, 1, false},
        {"two, third", two, 2, 3, true},           {"two, dimension 0", two, 2, 0, true},
        {"by reference", referenced, 2, 2, false}, {"six", six, 4, 6, false},
        {"no array", scalar, 0, 1, false},
    };
    // Six dimensions are counted in full; the limit on what a dump lists plays no part here.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.count, dimension_count(row.value));
        EXPECT_EQ(row.missing, wdltIsDimensionMissing(row.value, row.dimension));
    }
}

// The variable dumps of the library's own objects: each variable in declaration order, the
// library's own class and enumeration types as the fixed "Cannot dump" text.
TEST(ObjectDumps, FormsBeginWithTheirFirstVariable) {
    // The fixed "Cannot dump" text brings no line end, so the next variable starts on the same
    // line.
    frmError form;
    form.pSupportEmailAddress = L"help@example.com";
    EXPECT_EQ(
        L"<Error>{Cannot dump external UDTs}</Error><BeenHereBefore>False</BeenHereBefore>\r\n"
        L"<pAlreadyReported>False</pAlreadyReported>\r\n"
        L"<pDiagnosisSent>False</pDiagnosisSent>\r\n"
        L"<pSupportsRetry>False</pSupportsRetry>\r\n"
        L"<pSupportEmailAddress>help@example.com</pSupportEmailAddress>\r\n",
        wdltDumpVariables(form));

    frmSendErrorReport send;
    send.Result = 2;
    EXPECT_EQ(L"<Result>2</Result>\r\n", wdltDumpVariables(send));

    // The two variables are set in the order in which they are expected, but it is their
    // declaration order that decides the output.
    frmDiagnosis diagnosis;
    diagnosis.Action = L"Retry";
    diagnosis.LastError = L"12029 A connection with the server could not be established";
    EXPECT_EQ(L"<Action>Retry</Action>\r\n<LastError>12029 A connection with the server could "
              L"not be established</LastError>\r\n",
              wdltDumpVariables(diagnosis));

    // One form has the flag set and the other keeps its initial value, so both written forms,
    // "True" and "False", are covered.
    frmConnectError connect;
    connect.Cancelled = true;
    EXPECT_EQ(L"<Cancelled>True</Cancelled>\r\n", wdltDumpVariables(connect));
    frmProxySettings proxy;
    EXPECT_EQ(L"<Cancelled>False</Cancelled>\r\n", wdltDumpVariables(proxy));
}

// The password's element stays in its place but is empty even when a password is set, so the order
// of the variables is kept and the value does not reach a report.
TEST(ObjectDumps, HTTPTransferNeverWritesThePassword) {
    HTTPTransfer transfer;
    transfer.UserName = L"me";
    transfer.Password = L"secret";
    // The two proxy values are set through member functions, while the dump shows the variables
    // behind them under their own names. Setting them does not turn on mUseProxy, which stays
    // False.
    transfer.ProxyServer(L"proxy");
    transfer.ProxyPort(8080);
    EXPECT_EQ(L"<t>{Cannot dump external UDTs}</t><UserName>me</UserName>\r\n"
              L"<Password></Password>\r\n"
              L"<mTimeOut>0</mTimeOut>\r\n"
              L"<mCustomProxySettings>False</mCustomProxySettings>\r\n"
              L"<mUseProxy>False</mUseProxy>\r\n"
              L"<mProxyServer>proxy</mProxyServer>\r\n"
              L"<mProxyPort>8080</mProxyPort>\r\n"
              L"<LastError></LastError>\r\n",
              wdltDumpVariables(transfer));
}

TEST(ObjectDumps, TransferListsItsHandlesItemsAndBuffer) {
    Transfer transfer;
    // The items are written like a collection, numbered from 1, while the bytes of the buffer are
    // written like an array with indices from 0.
    transfer.PostItems = {L"ProjectName:Orders", L"Module:modPrint"};
    transfer.Buffer = std::vector<std::uint8_t>{65, 0};
    EXPECT_EQ(L"<hInternetSession>0</hInternetSession>\r\n"
              L"<hInternetConnect>0</hInternetConnect>\r\n"
              L"<hHttpOpenRequest>0</hHttpOpenRequest>\r\n"
              L"<Host></Host>\r\n<Object></Object>\r\n"
              L"<StatusCode>0</StatusCode>\r\n<StatusText></StatusText>\r\n"
              L"<RequestMethod>{Cannot dump external UDTs}</RequestMethod><PostItems>\r\n"
              L"  <PostItems[1]>ProjectName:Orders</PostItems[1]>\r\n"
              L"  <PostItems[2]>Module:modPrint</PostItems[2]>\r\n"
              L"</PostItems>\r\n"
              L"<Buffer>\r\n  <Buffer Index=\"0\">65</Buffer>\r\n"
              L"  <Buffer Index=\"1\">0</Buffer>\r\n</Buffer>\r\n"
              L"<CustomProxySettings>False</CustomProxySettings>\r\n"
              L"<UseProxy>False</UseProxy>\r\n<ProxyServer></ProxyServer>\r\n"
              L"<ProxyPort>0</ProxyPort>\r\n<TimeOut>0</TimeOut>\r\n",
              wdltDumpVariables(transfer));

    // The buffer can hold text in place of bytes, and then it is one plain element with no list.
    transfer.Buffer = std::wstring(L"body");
    EXPECT_NE(std::wstring::npos, wdltDumpVariables(transfer).find(L"<Buffer>body</Buffer>\r\n"));
}

TEST(ObjectDumps, RegistryAndErrorRecord) {
    Registry registry;
    registry.PresetKeyName = L"Software\\Tarquel";
    EXPECT_EQ(L"<PresetPreDefinedKey>{Cannot dump external UDTs}</PresetPreDefinedKey>"
              L"<PresetKeyName>Software\\Tarquel</PresetKeyName>\r\n",
              wdltDumpVariables(registry));

    ErrorRecord record;
    record.RootKey = L"Software\\Tarquel\\ErrorHandling";
    // The report is text that contains markup and line ends. It is written unescaped, so its tags
    // appear inside the dump and its closing line end comes before "</ErrorText>".
    record.ErrorText = L"<Report>\r\n</Report>\r\n";
    record.mhInstance = 4096;
    const std::wstring text = wdltDumpVariables(record);
    // Position 0 means that the dump begins with these lines; the rest of the record is not
    // compared here.
    EXPECT_EQ(0u, text.find(L"<RootKey>Software\\Tarquel\\ErrorHandling</RootKey>\r\n"
                            L"<Unattended>False</Unattended>\r\n"));
    EXPECT_NE(std::wstring::npos, text.find(L"<ErrorText><Report>\r\n</Report>\r\n</ErrorText>"));
    // Taking everything from the last "<mhInstance>" to the end also shows that no variable
    // follows it.
    EXPECT_EQ(L"<mhInstance>4096</mhInstance>\r\n", text.substr(text.rfind(L"<mhInstance>")));
}

} // namespace
} // namespace tarquel
