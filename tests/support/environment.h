#pragma once
// The environment variables through which the test commands hand the tests their settings.
#include <windows.h>

#include <string>

namespace tarquel::test {

// The value of the environment variable `name`; empty when it is not set or is too long.
inline std::wstring environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

} // namespace tarquel::test
