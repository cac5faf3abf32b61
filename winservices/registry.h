#pragma once
// The library's access to the registry. Each operation opens the key it needs, does one thing and
// closes it again. A failing registry call is not an error: reads give an empty string, writes
// and deletes do nothing, DoesKeyExist gives false. Every operation runs under the standard
// procedure error trap, so an unexpected failure (a number that does not convert, memory) shows
// the trap's message and raises error 65535.
#include <cstdint>
#include <optional>
#include <string>

namespace tarquel {

// Root keys as their predefined 32-bit handle values.
inline constexpr std::int32_t HKEY_CURRENT_USER_ROOT = static_cast<std::int32_t>(0x80000001);
inline constexpr std::int32_t HKEY_LOCAL_MACHINE_ROOT = static_cast<std::int32_t>(0x80000002);

inline constexpr std::int32_t REG_SZ_TYPE = 1;
inline constexpr std::int32_t REG_EXPAND_SZ_TYPE = 2;
inline constexpr std::int32_t REG_DWORD_TYPE = 4;

// A value as the registry holds it: its type and, for the two string types (REG_SZ,
// REG_EXPAND_SZ), its text up to its first NUL, unexpanded; empty for other types.
struct stored_value {
    std::int32_t type = 0;
    std::wstring text;
};

class Registry {
  public:
    // A key that callers may preset; nothing in the library reads it, the variable dump shows it.
    std::int32_t PresetPreDefinedKey = 0;
    std::wstring PresetKeyName;

    // The variables above in their order, for the variable dump.
    template <typename Writer> void list_variables(Writer& v) const {
        v.external(L"PresetPreDefinedKey");
        v(L"PresetKeyName", PresetKeyName);
    }

    void DeleteKey(std::int32_t PreDefinedKey, const std::wstring& KeyName);
    void DeleteValue(std::int32_t PreDefinedKey, const std::wstring& KeyName,
                     const std::wstring& ValueName);
    // Creates the key and any missing key above it; an existing key is left as it is.
    void CreateNewKey(std::int32_t PreDefinedKey, const std::wstring& sNewKeyName);
    // Writes into an existing key only. ValueType 1 stores the text, 4 the text as a 32-bit
    // number (raising overflow or type mismatch when it is none); any other type writes nothing.
    void SetKeyValue(std::int32_t PreDefinedKey, const std::wstring& KeyName,
                     const std::wstring& ValueName, const std::wstring& ValueSetting,
                     std::int32_t ValueType = 0);
    // A string value without its terminating NUL, a number as decimal text, otherwise empty.
    std::wstring GetKeyValue(std::int32_t PreDefinedKey, const std::wstring& KeyName,
                             const std::wstring& ValueName);
    bool DoesKeyExist(std::int32_t PreDefinedKey, const std::wstring& KeyName);

    // The value with its type, for readers whose rules depend on the type; nothing when the key
    // or the value is missing or cannot be read. Runs under the standard procedure error trap.
    std::optional<stored_value> read_stored_value(std::int32_t PreDefinedKey,
                                                  const std::wstring& KeyName,
                                                  const std::wstring& ValueName);
};

// The text of `text` as a 32-bit signed integer, rounded half to even as automation conversions
// do; raises type mismatch for text that is no number and overflow beyond 32 bits.
std::int32_t text_to_int32(const std::wstring& text);

} // namespace tarquel
