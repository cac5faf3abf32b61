#include "winservices/scheme_handler.h"

#include "winservices/open_command.h"
#include "winservices/unique_handle.h"

#include <windows.h>

#include <shlwapi.h>

#include <optional>
#include <vector>

namespace tarquel {

namespace {

// Windows 8 on: the user's choice of program for a scheme, not only the machine's registration.
constexpr ASSOCF is_protocol = 0x00001000;

std::optional<std::wstring> registered_command(const std::wstring& scheme) {
    for (const ASSOCF flags :
         {ASSOCF{ASSOCF_NOTRUNCATE} | is_protocol, ASSOCF{ASSOCF_NOTRUNCATE}}) {
        std::vector<wchar_t> buffer(open_command_limit + 1);
        DWORD size = static_cast<DWORD>(buffer.size());
        if (::AssocQueryStringW(flags, ASSOCSTR_COMMAND, scheme.c_str(), L"open", buffer.data(),
                                &size) == S_OK)
            return std::wstring(buffer.data());
    }
    return std::nullopt;
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_full_path(const std::wstring& path) {
    const bool drive = path.size() > 2 && path[1] == L':' && path[2] == L'\\';
    return drive || path.rfind(L"\\\\", 0) == 0;
}

// A folder of the system's own: the system folder, then the Windows folder.
std::wstring system_folder(bool windows) {
    wchar_t folder[MAX_PATH];
    const UINT length = windows ? ::GetSystemWindowsDirectoryW(folder, MAX_PATH)
                                : ::GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// The program's full path: a full path as it stands, a bare name (with ".exe" when it has no
// extension) in the system's folders. The current folder, where the host's files are, and the
// search path are never looked in.
std::optional<std::wstring> program_path(const std::wstring& program) {
    if (is_full_path(program))
        return is_file(program) ? std::optional(program) : std::nullopt;
    if (program.find_first_of(L"\\/:") != std::wstring::npos)
        return std::nullopt;
    const bool has_extension = program.find(L'.') != std::wstring::npos;
    for (const bool windows : {false, true}) {
        const std::wstring folder = system_folder(windows);
        if (folder.empty())
            continue;
        const std::wstring candidate = folder + L"\\" + program + (has_extension ? L"" : L".exe");
        if (is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

bool open_with_scheme_handler(const std::wstring& scheme, const std::wstring& address) {
    const std::optional<std::wstring> registered = registered_command(scheme);
    if (!registered)
        return false;
    const std::optional<open_command> command = open_command_for(*registered, address);
    if (!command)
        return false;
    const std::optional<std::wstring> program = program_path(command->program);
    if (!program)
        return false;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    std::wstring line = command->command_line; // CreateProcessW may write into it
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, FALSE,
                          NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &started))
        return false;
    const unique_handle process(started.hProcess);
    const unique_handle thread(started.hThread);
    return true;
}

} // namespace tarquel
