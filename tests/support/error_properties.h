#pragma once
// An Error object's properties read through its vtable, as a compiled client reads them.
#include "TarquelErrorLibrary_h.h"
#include "tests/support/call_site.h"
#include "tests/support/com_owners.h"

#include <gtest/gtest.h>

#include <string>

namespace tarquel::test {

// The whole text of the property `getter` reads; the read must succeed.
inline std::wstring property_text(_Error* error, HRESULT (STDMETHODCALLTYPE _Error::*getter)(BSTR*),
                                  call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "read here");
    unique_bstr value;
    EXPECT_EQ(S_OK, (error->*getter)(value.put()));
    return bstr_contents(value.get());
}

// The Boolean property `getter` reads; the read must succeed.
inline bool property_flag(_Error* error, HRESULT (STDMETHODCALLTYPE _Error::*getter)(VARIANT_BOOL*),
                          call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "read here");
    VARIANT_BOOL value = VARIANT_FALSE;
    EXPECT_EQ(S_OK, (error->*getter)(&value));
    return value != VARIANT_FALSE;
}

} // namespace tarquel::test
