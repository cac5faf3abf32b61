// Restart on release, seen from a host program. Started normally, it makes an Error object take
// its own command line, asks for a restart and checks that the restarted copy of itself was given
// exactly the argument text. Started with a command line that begins with a blank (the form the
// restart uses), it is that copy: it records its command line and ends.
#include "TarquelErrorLibrary_h.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

std::string record_path() {
    char path[MAX_PATH] = {};
    ::GetEnvironmentVariableA("TARQUEL_RESTART_RECORD", path, MAX_PATH);
    return path;
}

bool record_exists() {
    return ::GetFileAttributesA(record_path().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits for the restarted copy's record; false when none appears within `ms`.
bool wait_for_record(DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 100) {
        if (record_exists())
            return true;
        ::Sleep(100);
    }
    return record_exists();
}

std::string read_record() {
    std::ifstream file(record_path(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string utf8(BSTR text) {
    std::string result;
    for (const wchar_t* c = text; c && *c; ++c)
        result.push_back(static_cast<char>(*c));
    return result;
}

_Error* create_error() {
    _Error* error = nullptr;
    const HRESULT hr = ::CoCreateInstance(CLSID_Error, nullptr, CLSCTX_INPROC_SERVER, IID__Error,
                                          reinterpret_cast<void**>(&error));
    check(SUCCEEDED(hr), "CoCreateInstance of Error");
    return error;
}

void set_action(_Error* error, const wchar_t* action) {
    BSTR text = ::SysAllocString(action);
    error->put_Action(text);
    ::SysFreeString(text);
}

void handle_error(_Error* error) {
    BSTR empty = ::SysAllocString(L"");
    BSTR name = ::SysAllocString(L"RestartHost");
    check(error->ErrorHandlerEx(11, name, empty, empty, empty, 1, empty, empty, 0) == S_OK,
          "ErrorHandlerEx");
    ::SysFreeString(name);
    ::SysFreeString(empty);
}

// The host's errors are handled unattended while it runs, so no dialog waits for a user.
struct unattended_project {
    static constexpr wchar_t key[] = L"Software\\Tarquel\\ErrorHandling\\RestartHost";
    unattended_project() {
        const wchar_t value[] = L"True";
        ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"Unattended", REG_SZ, value, sizeof value);
    }
    unattended_project(const unattended_project&) = delete;
    unattended_project& operator=(const unattended_project&) = delete;
    ~unattended_project() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key); }
};

int run_host() {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string record = std::string(temp) + "tarquel_restart_record.txt";
    ::SetEnvironmentVariableA("TARQUEL_RESTART_RECORD", record.c_str());
    ::DeleteFileA(record.c_str());
    const unattended_project project;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // The word in lower case starts nothing.
    _Error* error = create_error();
    if (!error)
        return 1;
    handle_error(error);
    set_action(error, L"restart");
    error->Release();
    check(!wait_for_record(2000), "\"restart\" in lower case started a program");

    // "Restart" without a program (no entry call has split the command line) starts nothing.
    error = create_error();
    set_action(error, L"Restart");
    error->Release();
    check(!wait_for_record(2000), "an empty Program started a program");

    error = create_error();
    handle_error(error);
    BSTR arguments = nullptr;
    error->get_Arguments(&arguments);
    const std::string expected = utf8(arguments);
    ::SysFreeString(arguments);
    check(expected == " /fast \"two words\"", "Arguments is the argument text with one blank");
    set_action(error, L"Restart");
    error->Release();
    check(wait_for_record(20000), "no program started on release with \"Restart\"");
    const std::string seen = read_record();
    check(seen == expected, "the restarted program's command line is the argument text");
    std::printf("restarted with command line [%s], expected [%s]\n", seen.c_str(),
                expected.c_str());
    ::DeleteFileA(record.c_str());
    ::CoUninitialize();
    return failures == 0 ? 0 : 1;
}

int run_restarted_copy(const char* command_line) {
    std::ofstream(record_path(), std::ios::binary) << command_line;
    return 0;
}

} // namespace

int main() {
    const char* command_line = ::GetCommandLineA();
    if (command_line[0] == ' ')
        return run_restarted_copy(command_line);
    return run_host();
}
