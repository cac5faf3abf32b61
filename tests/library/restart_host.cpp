// Restart on release, seen from a host program. Started normally, it makes an Error object take
// its own command line, asks for a restart and checks that the restarted copy of itself was given
// exactly the argument text. Started with a command line that begins with a blank (the form the
// restart uses), it is that copy: it records its command line and ends.
#include "TarquelErrorLibrary_h.h"
#include "tests/support/com_owners.h"
#include "tests/support/conversions.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace tarquel::test;

int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

std::string record_path() { return ansi_of(environment(L"TARQUEL_RESTART_RECORD")); }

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

com_ptr<_Error> create_error() {
    com_ptr<_Error> error;
    const HRESULT hr = ::CoCreateInstance(CLSID_Error, nullptr, CLSCTX_INPROC_SERVER, IID__Error,
                                          error.put_void());
    check(SUCCEEDED(hr), "CoCreateInstance of Error");
    return error;
}

void set_action(_Error* error, const wchar_t* action) {
    error->put_Action(make_bstr(action).get());
}

void handle_error(_Error* error) {
    const unique_bstr empty = make_bstr(L""), name = make_bstr(L"RestartHost");
    check(error->ErrorHandlerEx(11, name.get(), empty.get(), empty.get(), empty.get(), 1,
                                empty.get(), empty.get(), 0) == S_OK,
          "ErrorHandlerEx");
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
    const std::string record = ansi_of(temp_path(L"tarquel_restart_record.txt"));
    ::SetEnvironmentVariableA("TARQUEL_RESTART_RECORD", record.c_str());
    ::DeleteFileA(record.c_str());
    const unattended_project project;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // The word in lower case starts nothing.
    com_ptr<_Error> error = create_error();
    if (!error)
        return 1;
    handle_error(error.get());
    set_action(error.get(), L"restart");
    error.reset();
    check(!wait_for_record(2000), "\"restart\" in lower case started a program");

    // "Restart" without a program (no entry call has split the command line) starts nothing.
    error = create_error();
    set_action(error.get(), L"Restart");
    error.reset();
    check(!wait_for_record(2000), "an empty Program started a program");

    error = create_error();
    handle_error(error.get());
    unique_bstr arguments;
    error->get_Arguments(arguments.put());
    const std::string expected = ansi_of(bstr_contents(arguments.get()));
    check(expected == " /fast \"two words\"", "Arguments is the argument text with one blank");
    set_action(error.get(), L"Restart");
    error.reset();
    check(wait_for_record(20000), "no program started on release with \"Restart\"");
    const std::string seen = file_bytes(record_path());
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
