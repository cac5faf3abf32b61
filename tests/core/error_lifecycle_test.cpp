#include "core/error_lifecycle.h"

#include "core/modMain.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tarquel {
namespace {

// Works on the user's own settings key of the test prefix and puts back what it found.
class ErrorInitialisationTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_name = registry().GetKeyValue(HKEY_CURRENT_USER_ROOT, key, L"FullName");
        saved_address = registry().GetKeyValue(HKEY_CURRENT_USER_ROOT, key, L"EmailAddress");
    }
    void TearDown() override {
        registry().CreateNewKey(HKEY_CURRENT_USER_ROOT, key);
        registry().SetKeyValue(HKEY_CURRENT_USER_ROOT, key, L"FullName", saved_name, 1);
        registry().SetKeyValue(HKEY_CURRENT_USER_ROOT, key, L"EmailAddress", saved_address, 1);
    }
    static Registry& registry() { return modMain().registry(); }

    const std::wstring key = L"Software\\Tarquel\\ErrorHandling";
    std::wstring saved_name;
    std::wstring saved_address;
};

TEST_F(ErrorInitialisationTest, CreatesTheUserKeysAndLoadsTheStoredContact) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tarquel");
    modMain().ContactFullName = L"left from before";
    initialize_error();
    EXPECT_TRUE(registry().DoesKeyExist(HKEY_CURRENT_USER_ROOT, L"Software\\Tarquel"));
    EXPECT_TRUE(registry().DoesKeyExist(HKEY_CURRENT_USER_ROOT, key));
    EXPECT_EQ(L"", modMain().ContactFullName.get());
    EXPECT_EQ(L"", modMain().ContactEmailAddress.get());

    registry().SetKeyValue(HKEY_CURRENT_USER_ROOT, key, L"FullName", L"Ann Example", 1);
    registry().SetKeyValue(HKEY_CURRENT_USER_ROOT, key, L"EmailAddress", L"ann@example.com", 1);
    initialize_error();
    EXPECT_EQ(L"Ann Example", modMain().ContactFullName.get());
    EXPECT_EQ(L"ann@example.com", modMain().ContactEmailAddress.get());
}

} // namespace
} // namespace tarquel
