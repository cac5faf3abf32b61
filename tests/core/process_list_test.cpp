// The process list by one path query per process lists what the walk of each process's modules
// lists, in the same order and with the same names, with programs of both platforms running.
#include "core/system_info.h"

#include "tests/support/fixed_platform.h"
#include "winservices/unique_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarquel {
namespace {

// The real platform without the one-query path: the list comes from the module walk.
class walking_platform : public platform {
  public:
    program_query program_file(HANDLE, std::wstring&) override { return program_query::walk; }
};

// A command interpreter that waits for commands on a pipe until the pipe is closed.
class waiting_program {
  public:
    explicit waiting_program(const std::string& program) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        if (!::CreatePipe(&read, &write, &inherit, 0))
            return;
        const unique_handle reading(read);
        commands_.reset(write);
        ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = read;
        std::string line = "\"" + program + "\" /q /k";
        PROCESS_INFORMATION started{};
        if (::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &start, &started)) {
            process_.reset(started.hProcess);
            ::CloseHandle(started.hThread);
        }
    }
    waiting_program(const waiting_program&) = delete;
    waiting_program& operator=(const waiting_program&) = delete;
    ~waiting_program() {
        commands_.reset(); // the end of its input ends it
        if (process_ && ::WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0)
            ::TerminateProcess(process_.get(), 1);
    }
    bool running() const { return static_cast<bool>(process_); }
    DWORD id() const { return ::GetProcessId(process_.get()); }

  private:
    unique_handle commands_;
    unique_handle process_;
};

std::string windows_folder() {
    char folder[MAX_PATH] = {};
    ::GetWindowsDirectoryA(folder, MAX_PATH);
    return folder;
}

std::vector<std::wstring> rows(const std::optional<report_process_list>& list) {
    std::vector<std::wstring> lines;
    if (!list)
        return lines;
    lines.push_back(list->source);
    for (const report_process& process : list->processes)
        lines.push_back(std::to_wstring(process.id) + L" " + std::to_wstring(process.priority) +
                        L" " + process.filename);
    return lines;
}

std::vector<std::wstring> walked() {
    walking_platform walking;
    const test::scoped_platform use(walking);
    return rows(collect_processes());
}

TEST(ProcessList, OneQueryPerProcessListsWhatTheModuleWalkLists) {
    BOOL on_wow64 = FALSE;
    ::IsWow64Process(::GetCurrentProcess(), &on_wow64);
    // The 64-bit programs, which a 32-bit process cannot walk, and the 32-bit ones.
    const std::string native =
        windows_folder() + (on_wow64 ? "\\sysnative\\cmd.exe" : "\\system32\\cmd.exe");
    const std::string wow64 = windows_folder() + "\\syswow64\\cmd.exe";
    const waiting_program wide(native), narrow(wow64);
    ASSERT_TRUE(wide.running());
    ASSERT_TRUE(narrow.running());
    // A process that has only just started has no module list to walk yet; and Wine's own
    // services may start or end between two lists: the lists are taken again until two agree.
    std::vector<std::wstring> walk, queried;
    for (int attempt = 0; attempt < 20; ++attempt) {
        walk = walked();
        queried = rows(collect_processes());
        const std::wstring narrow_id = std::to_wstring(narrow.id()) + L" ";
        bool narrow_walked = false;
        for (const std::wstring& row : walk)
            narrow_walked = narrow_walked || row.rfind(narrow_id, 0) == 0;
        if (narrow_walked && walk == queried && walk == walked())
            break;
        ::WaitForSingleObject(::GetCurrentProcess(), 50);
    }
    ASSERT_FALSE(queried.empty());
    EXPECT_EQ(L"PSAPI", queried.front());
    EXPECT_EQ(walk, queried);
    // Both waiting programs are seen by the 64-bit build; the 32-bit one's walk leaves out the
    // 64-bit program, and so does its query.
    const auto listed = [&](DWORD id) {
        for (const std::wstring& row : queried)
            if (row.rfind(std::to_wstring(id) + L" ", 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(listed(narrow.id()));
    EXPECT_EQ(!on_wow64, listed(wide.id()));
}

} // namespace
} // namespace tarquel
