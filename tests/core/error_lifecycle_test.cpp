/*
 * Checks how initialize_error brings the user's stored contact, a full name and an e-mail address,
 * from the registry into modMain. The tests change the registry directly, call it, and read the
 * two values back from modMain. Both values are shared by the whole process, so each check first
 * puts something there that the call has to replace. The fixture saves the two registry values
 * before a test and writes them back afterwards.
 */
#include "core/error_lifecycle.h"

#include "core/modMain.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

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
        // The key has to be created again first, because a test may have deleted the whole Tarquel
        // tree. Type 1 is REG_SZ.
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
    // Without a leftover value, the empty name expected below could simply be the one modMain
    // started with.
    modMain().ContactFullName = L"left from before";
    initialize_error();
    EXPECT_TRUE(registry().DoesKeyExist(HKEY_CURRENT_USER_ROOT, L"Software\\Tarquel"));
    EXPECT_TRUE(registry().DoesKeyExist(HKEY_CURRENT_USER_ROOT, key));
    EXPECT_EQ(L"", modMain().ContactFullName.get());
    EXPECT_EQ(L"", modMain().ContactEmailAddress.get());

    // The second round runs with the keys already present: the call must keep the stored values
    // and load them.
    registry().SetKeyValue(HKEY_CURRENT_USER_ROOT, key, L"FullName", L"Ann Example", 1);
    registry().SetKeyValue(HKEY_CURRENT_USER_ROOT, key, L"EmailAddress", L"ann@example.com", 1);
    initialize_error();
    EXPECT_EQ(L"Ann Example", modMain().ContactFullName.get());
    EXPECT_EQ(L"ann@example.com", modMain().ContactEmailAddress.get());
}

// Values that another program left in the user's key: a number is no name or address and
// counts as missing, and a string ends at its first NUL.
TEST_F(ErrorInitialisationTest, StoredContactOfAnotherTypeOrWithANulInside) {
    registry().CreateNewKey(HKEY_CURRENT_USER_ROOT, key);
    const struct {
        const char* row;
        DWORD name_type;
        // Lengths are given because a plain literal would end at its first NUL. The list is 15
        // characters and two closing NULs, 17 bytes; the last address is 15 + 1 + 15 + 1 = 32.
        std::string name;
        DWORD address_type;
        std::string address;
        const wchar_t* read_name;
        const wchar_t* read_address;
    } rows[] = {
        {"numbers", REG_DWORD, std::string("\7\0\0\0", 4), REG_DWORD, std::string("\1\0\0\0", 4),
         L"", L""},
        {"bytes and a list", REG_BINARY, "Ann", REG_MULTI_SZ,
         std::string("ann@example.com\0\0", 17), L"", L""},
        {"text after a NUL", REG_SZ, std::string("Ann\0junk\0", 9), REG_SZ,
         std::string("ann@example.com\0bob@example.com\0", 32), L"Ann", L"ann@example.com"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Written through the Windows API so that the type and the exact byte count, NULs
        // included, reach the registry. "Ann" stored as REG_BINARY is readable text and still
        // counts as missing: the type decides, not the content.
        for (const auto& [name, type, data] : {std::tuple{"FullName", row.name_type, row.name},
                                               {"EmailAddress", row.address_type, row.address}})
            ASSERT_EQ(ERROR_SUCCESS,
                      ::RegSetKeyValueA(HKEY_CURRENT_USER, "Software\\Tarquel\\ErrorHandling", name,
                                        type, data.data(), static_cast<DWORD>(data.size())));
        // Reset for every row, since the first two both expect empty strings and the second would
        // otherwise pass on what the first left.
        modMain().ContactFullName = L"left from before";
        modMain().ContactEmailAddress = L"left from before";
        initialize_error();
        EXPECT_EQ(row.read_name, modMain().ContactFullName.get());
        EXPECT_EQ(row.read_address, modMain().ContactEmailAddress.get());
    }
}

} // namespace
} // namespace tarquel
