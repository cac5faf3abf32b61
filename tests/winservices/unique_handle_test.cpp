#include "winservices/unique_handle.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// A caller that replaces a handle after a failed call reads that call's error, whether the close
// of the old handle succeeds or fails (a failed close sets an error of its own).
TEST(UniqueHandle, ResetKeepsTheCallersLastError) {
    const struct {
        const char* name;
        HANDLE handle;
    } cases[] = {
        {"a handle that closes", ::CreateEventW(nullptr, TRUE, FALSE, nullptr)},
        {"a handle whose close fails", reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7FFFFF0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(nullptr, c.handle);
        unique_handle owner(c.handle);
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        owner.reset();
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
        EXPECT_FALSE(owner);
    }
}

TEST(UniqueHandle, DestructionKeepsTheCallersLastErrorToo) {
    {
        const unique_hmodule module(reinterpret_cast<HMODULE>(static_cast<UINT_PTR>(0x7FFFFF0)));
        ::SetLastError(ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
}

} // namespace
} // namespace tarquel
