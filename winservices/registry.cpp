#include "winservices/registry.h"

#include "winservices/ansi.h"
#include "winservices/error_trap.h"
#include "winservices/runtime_error.h"
#include "winservices/unique_handle.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <variant>

namespace tarquel {

namespace {

using registry_value = std::variant<std::wstring, std::int32_t>;

// The predefined keys are sign-extended on 64-bit Windows (HKEY_LOCAL_MACHINE is
// 0xFFFFFFFF80000002 there), as the system headers define them.
HKEY root_handle(std::int32_t root) { return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(root)); }

// Returns an empty holder on failure, whatever the reason, so callers cannot tell a missing key
// from one they may not open.
unique_hkey open_key(std::int32_t root, const std::wstring& name, REGSAM access) {
    unique_hkey key;
    if (::RegOpenKeyExA(root_handle(root), to_ansi(name).c_str(), 0, access, key.put()) !=
        ERROR_SUCCESS)
        key.reset();
    return key;
}

LONG SetValueEx(HKEY key, const std::wstring& name, std::int32_t type, const std::wstring& value) {
    const std::string ansi_name = to_ansi(name);
    switch (type) {
    case REG_SZ_TYPE: {
        // The stored size of a REG_SZ counts its terminating NUL: "abc" is written as 4 bytes.
        const std::string data = to_ansi(value) + '\0';
        return ::RegSetValueExA(key, ansi_name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(data.data()),
                                static_cast<DWORD>(data.size()));
    }
    case REG_DWORD_TYPE: {
        // Converted before the registry is touched, so text that is no number raises an error and
        // leaves the old value as it was.
        const std::int32_t number = text_to_int32(value);
        return ::RegSetValueExA(key, ansi_name.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    default:
        return ERROR_SUCCESS;
    }
}

// Asks twice: first without a buffer, for the type and size, then for the data. `value` counts
// only when the result is ERROR_SUCCESS.
LONG QueryValueEx(HKEY key, const std::wstring& name, std::optional<registry_value>& value) {
    const std::string ansi_name = to_ansi(name);
    DWORD type = 0;
    DWORD size = 0;
    LONG result = ::RegQueryValueExA(key, ansi_name.c_str(), nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS)
        return result;
    switch (type) {
    case REG_SZ: {
        std::string data(size, '\0');
        result = ::RegQueryValueExA(key, ansi_name.c_str(), nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(data.data()), &size);
        // The size now holds the bytes really read. A stored terminating NUL is still among them;
        // GetKeyValue takes it off.
        data.resize(result == ERROR_SUCCESS ? size : 0);
        value = from_ansi(data);
        return result;
    }
    case REG_DWORD: {
        std::int32_t number = 0;
        size = sizeof number;
        result = ::RegQueryValueExA(key, ansi_name.c_str(), nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(&number), &size);
        if (result == ERROR_SUCCESS)
            value = number;
        return result;
    }
    default:
        // No system error code, merely something other than ERROR_SUCCESS, so that GetKeyValue
        // answers with empty text for types such as REG_BINARY.
        return -1;
    }
}

} // namespace

// Accepts one number with blanks or tabs around it and rounds it to a whole one. Text that is
// empty, malformed or beyond a double is a type mismatch; a number outside the 32-bit range is an
// overflow. So "abc" and "1e999" raise the first, "3000000000" the second.
std::int32_t text_to_int32(const std::wstring& text) {
    const std::size_t start = text.find_first_not_of(L" \t");
    std::size_t used = 0;
    double number = 0;
    try {
        if (start == std::wstring::npos)
            raise(error_number::type_mismatch, L"Type mismatch");
        number = std::stod(text.substr(start), &used);
    } catch (const std::logic_error&) {
        raise(error_number::type_mismatch, L"Type mismatch");
    }
    // `used` counts from `start`, so the sum is the place after the number. In " 12 " it is 1 + 2
    // = 3, and only a blank follows; in "12 x" the "x" is found and refused.
    if (text.find_first_not_of(L" \t", start + used) != std::wstring::npos)
        raise(error_number::type_mismatch, L"Type mismatch");
    // Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2 and 3.5 becomes
    // 4. Rounding comes before the range check, so 2147483647.4 still fits.
    const double rounded = std::nearbyint(number);
    // Written as a negated "in range" because std::stod accepts "nan", which fails both
    // comparisons and so ends as an overflow instead of reaching the cast.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        raise_overflow();
    return static_cast<std::int32_t>(rounded);
}

void Registry::DeleteKey(std::int32_t PreDefinedKey, const std::wstring& KeyName) {
    with_error_trap(L"Registry", L"DeleteKey", [&](trap_line& line) {
        line.mark();
        ::RegDeleteKeyA(root_handle(PreDefinedKey), to_ansi(KeyName).c_str());
    });
}

void Registry::DeleteValue(std::int32_t PreDefinedKey, const std::wstring& KeyName,
                           const std::wstring& ValueName) {
    with_error_trap(L"Registry", L"DeleteValue", [&](trap_line& line) {
        line.mark();
        const unique_hkey key = open_key(PreDefinedKey, KeyName, KEY_SET_VALUE);
        line.mark();
        if (key)
            ::RegDeleteValueA(key.get(), to_ansi(ValueName).c_str());
    });
}

void Registry::CreateNewKey(std::int32_t PreDefinedKey, const std::wstring& sNewKeyName) {
    with_error_trap(L"Registry", L"CreateNewKey", [&](trap_line& line) {
        line.mark();
        unique_hkey key;
        DWORD disposition = 0;
        ::RegCreateKeyExA(root_handle(PreDefinedKey), to_ansi(sNewKeyName).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_CREATE_SUB_KEY, nullptr, key.put(),
                          &disposition);
    });
}

void Registry::SetKeyValue(std::int32_t PreDefinedKey, const std::wstring& KeyName,
                           const std::wstring& ValueName, const std::wstring& ValueSetting,
                           std::int32_t ValueType) {
    with_error_trap(L"Registry", L"SetKeyValue", [&](trap_line& line) {
        line.mark();
        const unique_hkey key = open_key(PreDefinedKey, KeyName, KEY_SET_VALUE);
        line.mark();
        if (key)
            SetValueEx(key.get(), ValueName, ValueType, ValueSetting);
    });
}

std::wstring Registry::GetKeyValue(std::int32_t PreDefinedKey, const std::wstring& KeyName,
                                   const std::wstring& ValueName) {
    return with_error_trap(L"Registry", L"GetKeyValue", [&](trap_line& line) -> std::wstring {
        line.mark();
        const unique_hkey key = open_key(PreDefinedKey, KeyName, KEY_QUERY_VALUE);
        if (!key)
            return {};
        line.mark();
        std::optional<registry_value> value;
        if (QueryValueEx(key.get(), ValueName, value) != ERROR_SUCCESS || !value)
            return {};
        line.mark();
        if (const auto* number = std::get_if<std::int32_t>(&*value))
            return std::to_wstring(*number);
        std::wstring text = std::get<std::wstring>(std::move(*value));
        if (!text.empty() && text.back() == L'\0')
            text.pop_back();
        return text;
    });
}

std::optional<stored_value> Registry::read_stored_value(std::int32_t PreDefinedKey,
                                                        const std::wstring& KeyName,
                                                        const std::wstring& ValueName) {
    return with_error_trap(
        L"Registry", L"read_stored_value", [&](trap_line& line) -> std::optional<stored_value> {
            line.mark();
            const unique_hkey key = open_key(PreDefinedKey, KeyName, KEY_QUERY_VALUE);
            if (!key)
                return std::nullopt;
            line.mark();
            const std::string name = to_ansi(ValueName);
            DWORD type = 0;
            // Settings are short: the first call mostly brings the whole value, where asking for
            // its size first would take a second round to the registry.
            constexpr DWORD first_size = 256;
            std::string data(first_size, '\0');
            DWORD size = first_size;
            LONG result = ::RegQueryValueExA(key.get(), name.c_str(), nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &size);
            if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
                return std::nullopt;
            line.mark();
            const auto is_text = [&] { return type == REG_SZ || type == REG_EXPAND_SZ; };
            // A longer one is asked again with its size; it may have grown since: again.
            for (int attempt = 0; attempt < 3 && result == ERROR_MORE_DATA && is_text();
                 ++attempt) {
                data.assign(size, '\0');
                result = ::RegQueryValueExA(key.get(), name.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(data.data()), &size);
            }
            if (!is_text())
                return stored_value{static_cast<std::int32_t>(type), {}};
            if (result != ERROR_SUCCESS)
                return std::nullopt;
            line.mark();
            // The text ends at its first NUL, as the system's own readers of a string take it:
            // what follows one ("False\0junk") is not part of the setting.
            data.resize(std::min<std::size_t>(size, data.find('\0')));
            return stored_value{static_cast<std::int32_t>(type), from_ansi(data)};
        });
}

bool Registry::DoesKeyExist(std::int32_t PreDefinedKey, const std::wstring& KeyName) {
    return with_error_trap(L"Registry", L"DoesKeyExist", [&](trap_line& line) {
        line.mark();
        return static_cast<bool>(open_key(PreDefinedKey, KeyName, KEY_READ));
    });
}

} // namespace tarquel
