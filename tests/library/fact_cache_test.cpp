// The report with the facts the library keeps for the process is the report the library writes
// when it has kept nothing: the library loaded by file, reports made twice in one load, and a
// file of "DLLVersions" replaced between calls (once with the same size, once with the same last
// write time), each report held against one from a fresh load. Facts that change from moment to
// moment (the time, memory, free space, the processes) are left out of the comparison.
#include "TarquelErrorLibrary_h.h"

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

const wchar_t project_key[] = L"Software\\Tarquel\\ErrorHandling\\FactCacheTest";

std::wstring environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

std::string beside_this_program(const std::string& name) {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1) + name;
}

std::string read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

FILETIME last_write(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

void set_last_write(const std::string& path, const FILETIME& time) {
    const HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &time));
    ::CloseHandle(file);
}

// The module with its file version's major part set to `major`: the same size.
std::string with_major_version(std::string module, std::uint16_t major) {
    static const char signature[] = {'\xBD', '\x04', '\xEF', '\xFE'};
    const std::size_t block = module.find(std::string(signature, 4));
    if (block != std::string::npos && block + 12 <= module.size()) {
        // dwSignature, dwStrucVersion, then dwFileVersionMS: its high word is the major part.
        std::memcpy(module.data() + block + 10, &major, sizeof major);
    }
    return module;
}

// The report without what changes from moment to moment.
std::wstring steady_part(const std::wstring& report) {
    static const std::wregex moving(L"<DateTime>[^<]*</DateTime>|<Resources [^>]*/>|"
                                    L"<Memory>[\\s\\S]*</Memory>|Free=\"[0-9]*\"|"
                                    L"<Processes[\\s\\S]*</Processes>");
    return std::regex_replace(report, moving, L"(moving)");
}

void set_setting(const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, project_key, name, REG_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * 2)));
}

// The library loaded by file for the length of a scope, unloaded at its end with everything it
// kept.
class loaded_library {
  public:
    loaded_library() : module_(::LoadLibraryW(environment(L"TARQUEL_DLL_WINDOWS_PATH").c_str())) {}
    loaded_library(const loaded_library&) = delete;
    loaded_library& operator=(const loaded_library&) = delete;
    ~loaded_library() {
        using can_unload_now = HRESULT(STDAPICALLTYPE*)();
        const auto can_unload = reinterpret_cast<can_unload_now>(
            reinterpret_cast<void (*)()>(::GetProcAddress(module_, "DllCanUnloadNow")));
        EXPECT_EQ(S_OK, can_unload()) << "every object is released";
        ::FreeLibrary(module_);
    }
    bool loaded() const { return module_ != nullptr; }

    // The report of one unattended entry call.
    std::wstring report() {
        using get_class_object = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        const auto get_object = reinterpret_cast<get_class_object>(
            reinterpret_cast<void (*)()>(::GetProcAddress(module_, "DllGetClassObject")));
        IClassFactory* factory = nullptr;
        if (FAILED(get_object(CLSID_Error, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
            return {};
        _Error* error = nullptr;
        const HRESULT made =
            factory->CreateInstance(nullptr, IID__Error, reinterpret_cast<void**>(&error));
        factory->Release();
        if (FAILED(made))
            return {};
        BSTR project = ::SysAllocString(L"FactCacheTest");
        BSTR text = nullptr;
        if (SUCCEEDED(error->ErrorHandlerEx(11, project, nullptr, nullptr, nullptr, 1, nullptr,
                                            nullptr, 0)))
            error->get_ErrorText(&text);
        ::SysFreeString(project);
        error->Release();
        std::wstring report = text ? text : L"";
        ::SysFreeString(text);
        return report;
    }

  private:
    HMODULE module_;
};

// A fresh load's report, from a library that has kept nothing.
std::wstring fresh_report() {
    loaded_library library;
    return library.loaded() ? library.report() : std::wstring();
}

class FactCacheTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        versioned = std::string(temp) + "tarquel_fact_cache_versioned.dll";
        original = read_bytes(beside_this_program("versioned_module.dll"));
        ASSERT_FALSE(original.empty());
        write_bytes(versioned, original);
        set_setting(L"Unattended", L"True");
        set_setting(L"DLLVersions",
                    std::wstring(versioned.begin(), versioned.end()) + L",kernel32.dll");
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, project_key);
        ::DeleteFileA(versioned.c_str());
        ::CoUninitialize();
    }

    std::string versioned;
    std::string original;
};

TEST_F(FactCacheTest, ReportsWithKeptFactsAreTheReportsWithout) {
    std::wstring first, second;
    {
        loaded_library library;
        ASSERT_TRUE(library.loaded());
        first = library.report();
        second = library.report();
    }
    ASSERT_NE(std::wstring::npos, first.find(L"Ver 40000.2.3.4")) << first;
    EXPECT_EQ(steady_part(first), steady_part(second)) << "the second call, from kept facts";
    EXPECT_EQ(steady_part(fresh_report()), steady_part(second));

    struct replacement {
        const char* what;
        std::string bytes;
        bool keep_last_write;
        const wchar_t* version;
    };
    const replacement replacements[] = {
        {"another version in a file of the same size", with_major_version(original, 41000), false,
         L"Ver 41000.2.3.4"},
        {"another version and size, with the last write time of before",
         with_major_version(original, 42000) + std::string(512, '\0'), true, L"Ver 42000.2.3.4"},
    };
    for (const replacement& row : replacements) {
        SCOPED_TRACE(row.what);
        std::wstring kept;
        {
            loaded_library library;
            ASSERT_TRUE(library.loaded());
            // The library keeps the file as it was before.
            library.report();
            const FILETIME before = last_write(versioned);
            write_bytes(versioned, row.bytes);
            if (row.keep_last_write)
                set_last_write(versioned, before);
            kept = library.report();
        }
        EXPECT_NE(std::wstring::npos, kept.find(row.version)) << kept;
        EXPECT_EQ(steady_part(fresh_report()), steady_part(kept));
    }
}

} // namespace
