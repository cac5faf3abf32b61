#pragma once
// A machine with fixed answers for the collectors of system facts, put in place for the length
// of a test. Libraries can be refused or replaced by the test module with fixed answers.
#include "tests/support/conversions.h"
#include "tests/support/files.h"
#include "winservices/platform.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>

namespace tarquel::test {

class fixed_platform : public platform {
  public:
    os_version answer{5, 1, 2600, 2};
    std::wstring drive_strings{L"A:\\\0C:\\\0", 8};
    // Library name in lower case -> file to load instead; an empty file refuses the library.
    std::map<std::string, std::string> libraries{
        {"user32.dll", ansi_of(beside_this_program(L"fake_platform_module.dll"))},
        {"rsrc32.dll", ansi_of(beside_this_program(L"fake_platform_module.dll"))},
        {"psapi.dll", ""},
        {"kernel32", ""},
    };

    bool version(os_version& version) override {
        version = answer;
        return true;
    }
    HMODULE load_library(const char* name) override {
        std::string key(name);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        const auto found = libraries.find(key);
        if (found == libraries.end())
            return platform::load_library(name);
        return found->second.empty() ? nullptr : ::LoadLibraryA(found->second.c_str());
    }
    std::wstring now_text() override { return L"22.12.2026 14:42:06"; }
    bool network_user(std::wstring& name) override {
        name = L"clerk";
        return true;
    }
    std::wstring windows_directory() override { return L"C:\\FIXED"; }
    std::wstring system_directory() override { return L"C:\\FIXED\\system32"; }
    MEMORYSTATUS memory_status() override {
        return {sizeof(MEMORYSTATUS), 42, 4294967295u, 1000, 3000, 2000, 2147352576u, 2000000000u};
    }
    std::wstring logical_drive_strings() override { return drive_strings; }
    std::uint32_t drive_type(wchar_t letter) override { return letter == L'C' ? 3 : 2; }
    bool disk_space(wchar_t, std::uint64_t& free, std::uint64_t& total) override {
        free = 1234567;
        total = 40000000000ull;
        return true;
    }
    std::int32_t system_metric(int index) override {
        return index == SM_CXSCREEN ? 1024 : index == SM_CYSCREEN ? 768 : 0;
    }
    bool desktop_colour_format(int& bits_per_pixel, int& planes) override {
        bits_per_pixel = 16;
        planes = 1;
        return true;
    }
};

// Puts a platform in place for the length of a scope.
class scoped_platform {
  public:
    explicit scoped_platform(platform& replacement) : previous_(replace_platform(&replacement)) {}
    scoped_platform(const scoped_platform&) = delete;
    scoped_platform& operator=(const scoped_platform&) = delete;
    ~scoped_platform() { replace_platform(previous_); }

  private:
    platform* previous_;
};

} // namespace tarquel::test
