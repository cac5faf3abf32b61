/*
 * Exercises the Registry class against the real registry of the current user. The fixture gives
 * each test a fresh key and two raw helpers that call the Windows API directly, so that a write
 * through Registry is checked without its own read, and a read is fed values that its own write
 * would not produce. The last test replaces the message boxes with a recorder to read what the
 * error trap reports.
 */
#include "winservices/registry.h"

#include "tests/support/recorded_message_boxes.h"
#include "tests/support/trap_message.h"
#include "winservices/unique_handle.h"
#include "winservices/runtime_error.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace tarquel {
namespace {

constexpr std::int32_t hkcu = HKEY_CURRENT_USER_ROOT;
const std::wstring test_key = L"Software\\TarquelTests\\Registry";

// Every test works below a key of its own that is removed before and after.
class RegistryTest : public testing::Test {
  protected:
    // Removing first matters after a run that broke off before TearDown, since its leftover values
    // would otherwise be seen here. The result of the removal is ignored because the key is
    // normally absent at this point.
    void SetUp() override {
        remove();
        registry.CreateNewKey(hkcu, test_key);
    }
    void TearDown() override { remove(); }
    static void remove() { ::RegDeleteTreeW(HKEY_CURRENT_USER, test_key.c_str()); }

    // The caller asserts that the value was written.
    [[nodiscard]] static bool write_raw(const char* name, DWORD type, const void* data,
                                        DWORD size) {
        // The key is opened, not created, so a helper call fails when SetUp did not make the key.
        // The size is passed on as given, which lets a test store a string without its terminator.
        unique_hkey key;
        return ::RegOpenKeyExW(HKEY_CURRENT_USER, test_key.c_str(), 0, KEY_SET_VALUE, key.put()) ==
                   ERROR_SUCCESS &&
               ::RegSetValueExA(key.get(), name, 0, type, static_cast<const BYTE*>(data), size) ==
                   ERROR_SUCCESS;
    }
    // Asks for the size first and then for the data. RRF_NOEXPAND keeps an expandable string as
    // stored instead of replacing its variables. A missing value returns false and leaves the data
    // untouched.
    static bool raw_value(const char* name, DWORD& type, std::string& data) {
        DWORD size = 0;
        if (::RegGetValueA(HKEY_CURRENT_USER, "Software\\TarquelTests\\Registry", name,
                           RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        data.assign(size, '\0');
        return ::RegGetValueA(HKEY_CURRENT_USER, "Software\\TarquelTests\\Registry", name,
                              RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(),
                              &size) == ERROR_SUCCESS;
    }

    Registry registry;
};

TEST_F(RegistryTest, StringsAndNumbersReadBackAsText) {
    // The stored column holds the exact bytes including the terminator, so each string is built
    // with an explicit length: "caf\xE9 8080" is 9 bytes in the ANSI code page and 10 with its
    // NUL. Numbers are four bytes, lowest first. The number rows also show that a leading blank is
    // accepted, that 2.5 is stored as 2, and that -1 fills all 32 bits and reads back signed.
    const struct {
        const wchar_t* written;
        std::int32_t type;
        const wchar_t* read;
        DWORD stored_type;
        std::string stored;
    } cases[] = {
        {L"True", 1, L"True", REG_SZ, std::string("True\0", 5)},
        {L"", 1, L"", REG_SZ, std::string("\0", 1)},
        {L"caf\xE9 8080", 1, L"caf\xE9 8080", REG_SZ, std::string("caf\xE9 8080\0", 10)},
        {L"10", 4, L"10", REG_DWORD, std::string("\x0A\0\0\0", 4)},
        {L"0", 4, L"0", REG_DWORD, std::string("\0\0\0\0", 4)},
        {L"-1", 4, L"-1", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4)},
        {L" 2.5", 4, L"2", REG_DWORD, std::string("\x02\0\0\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "written " << testing::PrintToString(std::wstring(c.written)));
        registry.SetKeyValue(hkcu, test_key, L"Value", c.written, c.type);
        EXPECT_EQ(c.read, registry.GetKeyValue(hkcu, test_key, L"Value"));
        DWORD type = 0;
        std::string stored;
        ASSERT_TRUE(raw_value("Value", type, stored));
        EXPECT_EQ(c.stored_type, type);
        EXPECT_EQ(c.stored, stored);
    }
}

TEST_F(RegistryTest, OtherValueTypesAndMissingOnesReadAsEmpty) {
    // The size 7 counts the six characters of %PATH% and the terminator. NoNul below passes 3 for
    // "abc" and so leaves the terminator out, yet must still read as text.
    ASSERT_TRUE(write_raw("Expand", REG_EXPAND_SZ, "%PATH%", 7));
    ASSERT_TRUE(write_raw("Binary", REG_BINARY, "\x01\x02", 2));
    ASSERT_TRUE(write_raw("NoNul", REG_SZ, "abc", 3));
    EXPECT_EQ(L"", registry.GetKeyValue(hkcu, test_key, L"Expand"));
    EXPECT_EQ(L"", registry.GetKeyValue(hkcu, test_key, L"Binary"));
    EXPECT_EQ(L"abc", registry.GetKeyValue(hkcu, test_key, L"NoNul"));
    EXPECT_EQ(L"", registry.GetKeyValue(hkcu, test_key, L"Missing"));
    // A missing key reads like a missing value: empty, with no error raised.
    EXPECT_EQ(L"", registry.GetKeyValue(hkcu, test_key + L"\\Missing", L"Value"));
}

// The typed read keeps what GetKeyValue folds together apart: the two string types with their
// text as stored, every other type without text, a missing value as nothing.
TEST_F(RegistryTest, StoredValuesKeepTheirType) {
    ASSERT_TRUE(write_raw("Text", REG_SZ, "caf\xE9", 5));
    ASSERT_TRUE(write_raw("Expand", REG_EXPAND_SZ, "%PATH%", 7));
    ASSERT_TRUE(write_raw("NoNul", REG_SZ, "abc", 3));
    ASSERT_TRUE(write_raw("Empty", REG_SZ, "", 1));
    // The 11 bytes are "False", a NUL, "junk" and a NUL. The text must end at the first NUL, so
    // the row below expects "False" alone.
    ASSERT_TRUE(write_raw("Inner", REG_SZ, "False\0junk\0", 11));
    ASSERT_TRUE(write_raw("Number", REG_DWORD, "\x01\0\0\0", 4));
    // The fifth byte is the literal's own terminator, which supplies the empty string that closes
    // a REG_MULTI_SZ list.
    ASSERT_TRUE(write_raw("List", REG_MULTI_SZ, "a\0b\0", 5));
    ASSERT_TRUE(write_raw("Binary", REG_BINARY, "\x01\x02", 2));
    // Around the length that the first query reads at once, and far beyond it.
    const std::string fits(255, 'f'), just_over(256, 'o'), long_text(70000, 'l');
    // 255 characters and the terminator make 256 bytes, and the next value needs 257, so the two
    // lie on either side of that boundary.
    ASSERT_TRUE(write_raw("Fits", REG_SZ, fits.c_str(), 256));
    ASSERT_TRUE(write_raw("JustOver", REG_SZ, just_over.c_str(), 257));
    ASSERT_TRUE(write_raw("Long", REG_EXPAND_SZ, long_text.c_str(), 70001));
    ASSERT_TRUE(write_raw("LongBinary", REG_BINARY, long_text.data(), 1000));
    const std::wstring wide_fits(255, L'f'), wide_over(256, L'o'), wide_long(70000, L'l');
    const struct {
        const wchar_t* name;
        DWORD type;
        const wchar_t* text;
    } cases[] = {
        {L"Fits", REG_SZ, wide_fits.c_str()},
        {L"JustOver", REG_SZ, wide_over.c_str()},
        {L"Long", REG_EXPAND_SZ, wide_long.c_str()},
        {L"LongBinary", REG_BINARY, L""},
        {L"Text", REG_SZ, L"caf\xE9"},
        {L"Expand", REG_EXPAND_SZ, L"%PATH%"},
        {L"NoNul", REG_SZ, L"abc"},
        {L"Empty", REG_SZ, L""},
        {L"Inner", REG_SZ, L"False"},
        {L"Number", REG_DWORD, L""},
        {L"List", REG_MULTI_SZ, L""},
        {L"Binary", REG_BINARY, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const std::optional<stored_value> value =
            registry.read_stored_value(hkcu, test_key, c.name);
        // An absent text and an absent value must stay distinguishable: a binary value yields a
        // result with its type and empty text, while a missing one yields no result at all.
        ASSERT_TRUE(value);
        EXPECT_EQ(static_cast<std::int32_t>(c.type), value->type);
        EXPECT_EQ(c.text, value->text);
    }
    EXPECT_FALSE(registry.read_stored_value(hkcu, test_key, L"Missing"));
    EXPECT_FALSE(registry.read_stored_value(hkcu, test_key + L"\\Missing", L"Text"));
    EXPECT_EQ(L"1", registry.GetKeyValue(hkcu, test_key, L"Number")) << "GetKeyValue as before";
}

TEST_F(RegistryTest, WritesOnlyKnownTypesIntoExistingKeys) {
    // Without a type argument nothing is written, and neither is anything for type 3, although the
    // key exists. Only types 1 and 4 are written in these tests.
    registry.SetKeyValue(hkcu, test_key, L"Omitted", L"x");
    registry.SetKeyValue(hkcu, test_key, L"Binary", L"x", 3);
    DWORD type = 0;
    std::string stored;
    EXPECT_FALSE(raw_value("Omitted", type, stored));
    EXPECT_FALSE(raw_value("Binary", type, stored));

    // Writing a value must not create its key, so the first write is lost without an error.
    // CreateNewKey then makes both missing levels in one call, and the same write succeeds.
    const std::wstring sub = test_key + L"\\Sub\\Deeper";
    registry.SetKeyValue(hkcu, sub, L"Value", L"x", 1);
    EXPECT_FALSE(registry.DoesKeyExist(hkcu, sub));
    registry.CreateNewKey(hkcu, sub);
    EXPECT_TRUE(registry.DoesKeyExist(hkcu, sub));
    registry.SetKeyValue(hkcu, sub, L"Value", L"x", 1);
    EXPECT_EQ(L"x", registry.GetKeyValue(hkcu, sub, L"Value"));
}

TEST_F(RegistryTest, DeletesValuesAndKeys) {
    registry.CreateNewKey(hkcu, test_key + L"\\Leaf");
    registry.SetKeyValue(hkcu, test_key, L"Value", L"x", 1);
    registry.DeleteValue(hkcu, test_key, L"Value");
    EXPECT_EQ(L"", registry.GetKeyValue(hkcu, test_key, L"Value"));
    // Deleting below a missing key must pass quietly; an exception here would fail the test.
    registry.DeleteValue(hkcu, test_key + L"\\Missing", L"Value");
    registry.DeleteKey(hkcu, test_key + L"\\Leaf");
    EXPECT_FALSE(registry.DoesKeyExist(hkcu, test_key + L"\\Leaf"));
    EXPECT_TRUE(registry.DoesKeyExist(hkcu, test_key));
}

TEST_F(RegistryTest, ANumberThatIsNoNumberGoesToTheTrap) {
    // The recorder has to exist before the failing calls, as each of them shows a message box and
    // then throws.
    test::recorded_message_boxes boxes;
    EXPECT_THROW(registry.SetKeyValue(hkcu, test_key, L"Port", L"eighty", 4), runtime_error);
    // 4294967296 is 2 to the power of 32, one more than 32 bits can hold, so it is a number but
    // overflows, unlike "eighty", which is a type mismatch.
    EXPECT_THROW(registry.SetKeyValue(hkcu, test_key, L"Port", L"4294967296", 4), runtime_error);
    ASSERT_EQ(2u, boxes.shown.size());
    const test::trap_message mismatch = test::read_trap_message(boxes.shown[0].text);
    const test::trap_message overflow = test::read_trap_message(boxes.shown[1].text);
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: Registry\r\nProcedure: SetKeyValue\r\nLine Number: N\r\n\r\n"
              L"Type mismatch (13)",
              mismatch.text);
    EXPECT_EQ(L" has encountered a problem. We are sorry for the inconvenience.\r\n\r\n"
              L"Module: Registry\r\nProcedure: SetKeyValue\r\nLine Number: N\r\n\r\n"
              L"Overflow (6)",
              overflow.text);
    // The real line number is compared apart from the text, where N stands in its place, so the
    // expected messages survive edits to the source.
    EXPECT_GT(mismatch.line, 0);
    EXPECT_EQ(mismatch.line, overflow.line) << "both fail in the step that reads the number";
}

} // namespace
} // namespace tarquel
