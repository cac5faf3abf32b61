/*
 * Checks a collection object both through the C++ helpers and through its IDispatch members, as a
 * script would reach it. The two sides count differently: Item and Remove take positions from 1,
 * item_text takes them from 0. as_dispatch adds no reference, so the one that create_collection
 * gives out is released once, by the fixture's destructor or at the end of a test that makes its
 * own collection.
 */
#include "library/collection_object.h"

#include "tests/support/counting_dispatch.h"
#include "tests/support/variants.h"
#include "tests/support/vbscript_host.h"
#include "winservices/automation.h"
#include "winservices/runtime_error.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using test::number_variant;
using test::text_variant;

class CollectionTest : public testing::Test {
  protected:
    CollectionTest() : collection(create_collection()), dispatch(as_dispatch(collection)) {}
    ~CollectionTest() override { dispatch->Release(); }

    void add(VARIANT value) {
        // The collection keeps its own copy, so the caller's value is cleared here after the call.
        invoke_member(dispatch, L"Add", DISPATCH_METHOD, {value});
        ::VariantClear(&value);
    }
    long count() { return V_I4(invoke_member(dispatch, L"Count", DISPATCH_PROPERTYGET).get()); }

    Collection* collection;
    IDispatch* dispatch;
};

TEST_F(CollectionTest, KeepsItemsInInsertionOrderFromOne) {
    EXPECT_EQ(0, count());
    add(text_variant(L"ProjectName:Orders"));
    add(number_variant(42));
    add_item(*collection, L"third");
    EXPECT_EQ(3, count());
    EXPECT_EQ(3u, item_count(*collection));

    unique_variant first = invoke_member(dispatch, L"item", DISPATCH_METHOD, {number_variant(1)});
    ASSERT_EQ(VT_BSTR, V_VT(first.get()));
    EXPECT_STREQ(L"ProjectName:Orders", V_BSTR(first.get()));
    // Position 1 is the second item here, the number 42, which item_text turns into text.
    EXPECT_EQ(L"42", item_text(*collection, 1));
    EXPECT_EQ(L"third", item_text(*collection, 2));

    // With three items Item accepts 1 to 3, so 0 and 4 are the nearest positions on either side
    // that must throw.
    EXPECT_THROW(invoke_member(dispatch, L"Item", DISPATCH_METHOD, {number_variant(0)}),
                 runtime_error);
    EXPECT_THROW(invoke_member(dispatch, L"Item", DISPATCH_METHOD, {number_variant(4)}),
                 runtime_error);
    // Removing item 2 takes out the 42, and "third" moves from zero-based position 2 to 1.
    invoke_member(dispatch, L"Remove", DISPATCH_METHOD, {number_variant(2)});
    EXPECT_EQ(L"third", item_text(*collection, 1));
}

TEST_F(CollectionTest, AnItemThatCannotBeCopiedIsRefusedWithTheSystemsAnswer) {
    // A type that no VARIANT may have: the copy fails for it, and not for want of memory.
    VARIANT bad{};
    V_VT(&bad) = 0x0FFF;
    DISPPARAMS parameters{&bad, nullptr, 1, 0};
    LPOLESTR name = const_cast<LPOLESTR>(L"Add");
    DISPID add_id = 0;
    // Invoke is called directly, without invoke_member, so that its HRESULT can be compared.
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &add_id));
    EXCEPINFO exception{};
    EXPECT_EQ(DISP_E_BADVARTYPE, dispatch->Invoke(add_id, IID_NULL, 0, DISPATCH_METHOD, &parameters,
                                                  nullptr, &exception, nullptr));
    EXPECT_EQ(0, count());
}

TEST_F(CollectionTest, EnumeratesASnapshotInOrder) {
    for (const wchar_t* text : {L"a", L"b", L"c"})
        add_item(*collection, text);
    unique_variant enumerator = invoke_member(dispatch, L"_NewEnum", DISPATCH_PROPERTYGET);
    ASSERT_EQ(VT_UNKNOWN, V_VT(enumerator.get()));
    com_ptr<IEnumVARIANT> items;
    ASSERT_EQ(S_OK,
              V_UNKNOWN(enumerator.get())->QueryInterface(IID_IEnumVARIANT, items.put_void()));
    // Added after the enumerator was taken, so the loop below must not meet it.
    add_item(*collection, L"added later");

    std::wstring seen;
    VARIANT item;
    ULONG fetched = 0;
    // Next answers S_FALSE once nothing is left, which ends the loop; each fetched item belongs to
    // the caller and is cleared.
    while (items->Next(1, &item, &fetched) == S_OK) {
        seen += V_BSTR(&item);
        ::VariantClear(&item);
    }
    EXPECT_EQ(L"abc", seen);
}

TEST(Collection, HoldsObjectItemsAndReleasesThemWithItself) {
    test::counting_dispatch object;
    IDispatch* dispatch = as_dispatch(create_collection());
    VARIANT value;
    V_VT(&value) = VT_DISPATCH;
    // Set without AddRef, so the count of 1 below is the collection's own reference alone.
    V_DISPATCH(&value) = &object;
    invoke_member(dispatch, L"Add", DISPATCH_METHOD, {value});
    EXPECT_EQ(1u, object.ref_count());
    EXPECT_THROW(item_text(*as_collection(dispatch), 0), runtime_error);
    EXPECT_EQ(nullptr, as_collection(&object));
    dispatch->Release();
    EXPECT_EQ(0u, object.ref_count());
}

TEST(Collection, ServesVBScriptForEachInInsertionOrder) {
    IDispatch* items = as_dispatch(create_collection());
    for (const wchar_t* text : {L"ProjectName:Orders", L"Line:120", L"IsRefresh:False"})
        add_item(*as_collection(items), text);
    // Item is reached through a variable: Wine's engine calls no named item with arguments.
    const wchar_t* script = L"Dim seen, item\n"
                            L"For Each item In Items\n"
                            L"    seen = seen & item & \";\"\n"
                            L"Next\n"
                            L"Dim list : Set list = Items\n"
                            L"Items.Add seen & Items.Count & \";\" & list(2)\n";
    EXPECT_EQ(L"", test::run_vbscript(script, {{L"Items", items}}));
    ASSERT_EQ(4u, item_count(*as_collection(items)));
    // The loop builds the first three pieces, Items.Count is read as 3 before Add appends, and
    // list(2) is the second item counted from 1. The result becomes the fourth item, at zero-based
    // position 3.
    EXPECT_EQ(L"ProjectName:Orders;Line:120;IsRefresh:False;3;Line:120",
              item_text(*as_collection(items), 3));
    items->Release();
}

} // namespace
} // namespace tarquel
