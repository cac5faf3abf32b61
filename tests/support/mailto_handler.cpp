/*
 * Points the machine-wide mailto registration at a given command and undoes that on destruction.
 * The constructor reads the existing command before overwriting it; the destructor writes it back,
 * or removes the whole mailto key if none could be read.
 */
#include "tests/support/mailto_handler.h"

#include <vector>

namespace tarquel::test {

namespace {

constexpr wchar_t protocol_key[] = L"Software\\Classes\\mailto";
constexpr wchar_t command_key[] = L"Software\\Classes\\mailto\\shell\\open\\command";

std::optional<std::wstring> read_default(const wchar_t* key) {
    std::vector<wchar_t> buffer(4096);
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(),
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    // RegGetValueW guarantees a terminated string, so the text ends there and not at the end of
    // the buffer.
    return std::wstring(buffer.data());
}

void write_value(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    tarquel::unique_hkey opened;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, opened.put(),
                          nullptr) == ERROR_SUCCESS)
        ::RegSetValueExW(opened.get(), name, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

} // namespace

mailto_handler::mailto_handler(const std::wstring& command) : previous_(read_default(command_key)) {
    write_value(protocol_key, nullptr, L"URL:MailTo Protocol");
    // The shell recognises a key as a URL scheme by the presence of this value.
    write_value(protocol_key, L"URL Protocol", L"");
    write_value(command_key, nullptr, command);
}

mailto_handler::~mailto_handler() {
    if (previous_)
        write_value(command_key, nullptr, *previous_);
    else
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, protocol_key);
}

} // namespace tarquel::test
