/*
 * Registering a handler first notes the value in place and then overwrites it, so the list of
 * notes serves as an undo log. The scheme and file type calls differ only in the keys and values
 * they pass to that step. The destructor walks the log backwards, writing old values back and
 * deleting those that were absent. All of it happens under HKEY_LOCAL_MACHINE, so the process
 * needs the right to write there.
 */
#include "tests/support/shell_handler.h"

#include "winservices/unique_handle.h"

#include <windows.h>

namespace tarquel::test {

namespace {

const std::wstring classes = L"Software\\Classes\\";

std::optional<std::wstring> read_value(const std::wstring& key, const wchar_t* name) {
    std::vector<wchar_t> buffer(4096);
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    // RegGetValueW counts in bytes and ends the string with a null itself, so the buffer reads as
    // a C string below.
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(),
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer.data());
}

void write_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    tarquel::unique_hkey opened;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                          opened.put(), nullptr) == ERROR_SUCCESS)
        ::RegSetValueExW(opened.get(), name, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

} // namespace

void shell_handlers::set(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    const std::wstring full = classes + key;
    // Must come before the write, which destroys the old value. A null name, the key's default
    // value, is stored as empty and turned back into null when undoing.
    changed_.push_back({full, name ? name : L"", read_value(full, name)});
    write_value(full, name, value);
}

void shell_handlers::scheme(const std::wstring& scheme, const std::wstring& command) {
    set(scheme, nullptr, L"URL:" + scheme);
    set(scheme, L"URL Protocol", L"");
    set(scheme + L"\\shell\\open\\command", nullptr, command);
}

void shell_handlers::file_type(const std::wstring& extension, const std::wstring& command) {
    const std::wstring type = L"TarquelTest" + extension;
    set(extension, nullptr, type);
    set(type + L"\\shell\\open\\command", nullptr, command);
}

shell_handlers::~shell_handlers() {
    // Newest first, so a value set twice ends as it began: from "old", setting A and then B
    // records "old" and A, and undoing writes A, then "old".
    for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) {
        const wchar_t* name = it->name.empty() ? nullptr : it->name.c_str();
        if (it->value) {
            write_value(it->key, name, *it->value);
        } else {
            tarquel::unique_hkey opened;
            // Opens without creating, so undoing never adds a key.
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, it->key.c_str(), 0, KEY_SET_VALUE,
                                opened.put()) == ERROR_SUCCESS)
                ::RegDeleteValueW(opened.get(), name);
        }
    }
    // The test's own file type goes altogether.
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + L"TarquelTest.html").c_str());
}

} // namespace tarquel::test
