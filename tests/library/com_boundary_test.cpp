/*
 * Runs functions that throw through com_boundary and checks both things a COM caller can see: the
 * returned HRESULT and the description left in the thread's error info. A table pairs each kind of
 * exception with the two expected values, and a function that returns normally must give S_OK.
 */
#include "library/com_boundary.h"

#include "winservices/runtime_error.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <stdexcept>

namespace tarquel {
namespace {

// The description a vtable caller reads from the thread's error info after a failed call.
std::wstring error_info_description() {
    // GetErrorInfo also clears the thread's error info, so each case reads only what its own call
    // left there.
    com_ptr<IErrorInfo> info;
    if (::GetErrorInfo(0, info.put()) != S_OK || !info)
        return L"(no error info)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    const unique_bstr owned(text);
    return from_bstr(owned.get());
}

TEST(ComBoundary, EachFailureArrivesAsItsNumberWithItsDescription) {
    // The low 16 bits of each HRESULT are the run-time error number: 53 is 0x35, hence 0x800A0035.
    const struct {
        const char* name;
        void (*raise)();
        std::uint32_t hresult;
        const wchar_t* description;
    } cases[] = {
        {"run-time error", [] { raise(53, L"File not found"); }, 0x800A0035u, L"File not found"},
        {"standard exception", [] { throw std::invalid_argument("no such column"); }, 0x800A0005u,
         L"Invalid procedure call or argument: no such column"},
        {"out of memory", [] { throw std::bad_alloc(); }, 0x800A0007u, L"Out of memory"},
        {"unknown exception", [] { throw 3.5; }, 0x800A0005u,
         L"Invalid procedure call or argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<HRESULT>(c.hresult), com_boundary(IID_IDispatch, c.raise));
        EXPECT_EQ(c.description, error_info_description());
    }
    EXPECT_EQ(S_OK, com_boundary(IID_IDispatch, [] {}));
}

} // namespace
} // namespace tarquel
