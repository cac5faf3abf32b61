// The fault suite of the entry: for each fault, the host neither crashes nor hangs and nothing
// is lost. Real registry, real files, real windows under the virtual display; the event log is
// recorded in process because the platform's keeps nothing.
#include "tests/core/fault_support.h"
#include "tests/support/debug_output_listener.h"
#include "tests/support/recorded_events.h"
#include "tests/support/recorded_message_boxes.h"
#include "winservices/clipboard.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarquel {
namespace {

using namespace test;

std::wstring log_warning(const std::wstring& path) {
    return L"Error details could not be written to the error log file '" + path +
           L"'.  Error details will be copied to the clipboard.";
}

wchar_t missing_drive() {
    for (wchar_t letter = L'Y'; letter > L'D'; --letter) {
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR)
            return letter;
    }
    return L'\0';
}

bool contains(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Log files that cannot be opened, each held in its state for the length of the test.
class unusable_logs {
  public:
    unusable_logs() : folder_(temp_folder() + L"tarquel_faults\\") {
        ::CreateDirectoryW(folder_.c_str(), nullptr);
        const std::wstring locked = folder_ + L"locked.log";
        lock_.reset(::CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(lock_) << "the locked log";
        read_only_ = folder_ + L"read-only.log";
        std::ofstream(std::filesystem::path(read_only_)) << "an earlier report\r\n";
        EXPECT_TRUE(::SetFileAttributesW(read_only_.c_str(), FILE_ATTRIBUTE_READONLY));
        // The superuser under Wine writes read-only files regardless; then a file that the
        // system itself refuses to write stands in.
        std::wstring read_only = read_only_;
        if (const unique_file writable(::CreateFileW(read_only_.c_str(), FILE_APPEND_DATA, 0,
                                                     nullptr, OPEN_EXISTING, 0, nullptr));
            writable)
            read_only = L"Z:\\sys\\kernel\\uevent_seqnum";
        const wchar_t drive = missing_drive();
        EXPECT_NE(L'\0', drive) << "every drive letter is in use";
        std::wstring long_path = folder_;
        long_path.append(400 - long_path.size() - 4, L'x').append(L".log");
        rows = {
            {"locked by another handle", locked},
            {"on a missing drive", std::wstring(1, drive) + L":\\errors.log"},
            {"read-only", read_only},
            {"in a missing folder", folder_ + L"no such folder\\errors.log"},
            {"with a path of 400 characters", long_path},
        };
    }
    unusable_logs(const unusable_logs&) = delete;
    unusable_logs& operator=(const unusable_logs&) = delete;
    ~unusable_logs() {
        lock_.reset();
        ::SetFileAttributesW(read_only_.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(folder_), ignored);
    }

    struct row {
        const char* name;
        std::wstring path;
    };
    std::vector<row> rows;

  private:
    std::wstring folder_;
    std::wstring read_only_;
    unique_file lock_;
};

TEST(FaultSuite, AnUnusableLogFileUnattendedShowsNothingAndIsWrittenDown) {
    faulty_application application(L"FaultSuite");
    application.setting(L"Unattended", L"True");
    application.setting(L"EventSource", L"FaultSuite");
    unusable_logs logs;
    debug_output_listener debugger;
    for (const auto& row : logs.rows) {
        SCOPED_TRACE(row.name);
        application.setting(L"LogFile", row.path);
        recorded_events events;
        window_watch windows;
        const ULONGLONG started = ::GetTickCount64();
        ASSERT_EQ(S_OK, application.handle());
        const ULONGLONG took = ::GetTickCount64() - started;
        EXPECT_EQ(std::vector<std::wstring>{}, windows.seen());
        EXPECT_LT(took, 10000u) << "the call returns within seconds";
        EXPECT_EQ(L"Cancel", application.read(&_Error::get_Action));
        const std::wstring report = application.read(&_Error::get_ErrorText);
        EXPECT_NE(std::wstring::npos, report.find(L"<Description>Division by zero</Description>"));

        const std::string record = "Log file error\r\n" + ansi_of(log_warning(row.path));
        ASSERT_EQ(2u, events.reported.size()) << "the error, then what the box would have said";
        EXPECT_EQ(std::vector<std::string>{"\r\n" + ansi_of(report)}, events.reported[0].strings);
        EXPECT_EQ("FaultSuite", events.reported[1].source);
        EXPECT_EQ(EVENTLOG_WARNING_TYPE, events.reported[1].type);
        EXPECT_EQ(std::vector<std::string>{record}, events.reported[1].strings);
        ::Sleep(100); // the listener takes the last write on its own thread
        EXPECT_TRUE(contains(debugger.received(), record + "\r\n"));
    }
}

TEST(FaultSuite, AnUnusableLogFileInteractiveShowsTheWarning) {
    faulty_application application(L"FaultSuite");
    application.setting(L"EventSource", L"FaultSuite");
    unusable_logs logs;
    for (const auto& row : logs.rows) {
        SCOPED_TRACE(row.name);
        application.setting(L"LogFile", row.path);
        recorded_events events;
        recorded_message_boxes boxes;
        std::thread user = close_error_dialogs(1);
        EXPECT_EQ(S_OK, application.handle());
        user.join();
        ASSERT_EQ(1u, boxes.shown.size());
        EXPECT_EQ(48u, boxes.shown[0].flags);
        EXPECT_EQ(L"Log file error", boxes.shown[0].title);
        EXPECT_EQ(log_warning(row.path), boxes.shown[0].text);
        EXPECT_EQ(1u, events.reported.size()) << "only the error: the box was seen";
        EXPECT_EQ(L"", application.read(&_Error::get_Action));
    }
}

// A string value's bytes as the ANSI entry writes them, with the terminating NUL.
std::string text(const std::wstring& value) { return ansi_of(value) + '\0'; }

// The files in `folder`, to show that nothing was written where nobody looks.
std::vector<std::wstring> files_in(const std::wstring& folder) {
    std::vector<std::wstring> names;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(folder), ignored))
        names.push_back(entry.path().filename().wstring());
    return names;
}

// A new, empty folder as the host's current folder for the length of a test.
class empty_current_folder {
  public:
    empty_current_folder() : path(temp_folder() + L"tarquel_host_folder") {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path), ignored);
        ::CreateDirectoryW(path.c_str(), nullptr);
        ::GetCurrentDirectoryW(MAX_PATH, previous_);
        EXPECT_TRUE(::SetCurrentDirectoryW(path.c_str()));
    }
    empty_current_folder(const empty_current_folder&) = delete;
    empty_current_folder& operator=(const empty_current_folder&) = delete;
    ~empty_current_folder() {
        ::SetCurrentDirectoryW(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path), ignored);
    }

    const std::wstring path;

  private:
    wchar_t previous_[MAX_PATH] = {};
};

// A named pipe that waits for one client while it lives: a log written into it would reach
// whoever serves the pipe.
class listening_pipe {
  public:
    explicit listening_pipe(const std::wstring& name)
        : pipe_(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE, 1, 0, 65536, 0, nullptr)),
          connected_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        EXPECT_TRUE(pipe_) << "the pipe";
        overlapped_.hEvent = connected_.get();
        if (pipe_ && !::ConnectNamedPipe(pipe_.get(), &overlapped_))
            early_client_ = ::GetLastError() == ERROR_PIPE_CONNECTED;
    }
    listening_pipe(const listening_pipe&) = delete;
    listening_pipe& operator=(const listening_pipe&) = delete;
    ~listening_pipe() {
        if (!pipe_)
            return;
        ::CancelIo(pipe_.get());
        DWORD ignored = 0;
        ::GetOverlappedResult(pipe_.get(), &overlapped_, &ignored, TRUE);
    }

    bool client_came() const {
        return early_client_ || ::WaitForSingleObject(connected_.get(), 0) == WAIT_OBJECT_0;
    }

  private:
    unique_file pipe_;
    unique_handle connected_;
    OVERLAPPED overlapped_{};
    bool early_client_ = false;
};

// "LogFile" settings that name no file on a disk, through the real entry and the real registry:
// a value that is no text, a device's name, the device namespace, a device behind an ordinary
// name. Each is a log that cannot be opened: the warning (the box when somebody watches; the
// debugger output and the event log when nobody does), the report on the clipboard in
// interactive use, and nothing written anywhere, least of all into the host's current folder.
TEST(FaultSuite, LogFileSettingsThatNameNoFileOnADisk) {
    faulty_application application(L"FaultSuite");
    application.setting(L"EventSource", L"FaultSuite");
    const empty_current_folder host_folder;
    const std::wstring logs = temp_folder() + L"tarquel_device_logs\\";
    ::CreateDirectoryW(logs.c_str(), nullptr);
    const std::wstring pipe_name =
        L"\\\\.\\pipe\\tarquel_log_" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring setting_location =
        L"HKEY_LOCAL_MACHINE\\Software\\Tarquel\\ErrorHandling\\FaultSuite\\LogFile";
    const struct {
        const char* name;
        DWORD type;
        std::string bytes;
        std::wstring named_in_warning;
    } rows[] = {
        {"a number", REG_DWORD, std::string("\1\0\0\0", 4), setting_location},
        {"a list", REG_MULTI_SZ, std::string("True\0errors.log\0\0", 17), setting_location},
        {"bytes", REG_BINARY, text(logs + L"errors.log"), setting_location},
        {"the null device", REG_SZ, text(L"NUL"), L"NUL"},
        {"a serial port", REG_SZ, text(L"COM1"), L"COM1"},
        {"a serial port's name with an extension, in a folder", REG_SZ, text(logs + L"COM1.log"),
         logs + L"COM1.log"},
        {"a pipe that a server listens on", REG_SZ, text(pipe_name), pipe_name},
        {"the console", REG_SZ, text(L"CON"), L"CON"},
        {"a device behind an ordinary name", REG_SZ, text(L"Z:\\dev\\null"), L"Z:\\dev\\null"},
    };
    debug_output_listener debugger;
    for (const auto& row : rows) {
        for (const bool unattended : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (unattended ? ", unattended" : ""));
            application.setting(L"Unattended", unattended ? L"True" : L"False");
            ASSERT_TRUE(application.raw_setting("LogFile", row.type, row.bytes));
            const listening_pipe pipe(pipe_name);
            put_clipboard_text(L"before the call");
            recorded_events events;
            recorded_message_boxes boxes;
            window_watch windows;
            std::thread user = unattended ? std::thread() : close_error_dialogs(1);
            ASSERT_EQ(S_OK, application.handle());
            if (user.joinable())
                user.join();
            const std::vector<std::wstring> seen = windows.seen();
            const std::string report = ansi_of(application.read(&_Error::get_ErrorText));
            const std::wstring warning = log_warning(row.named_in_warning);
            if (unattended) {
                EXPECT_EQ(std::vector<std::wstring>{}, seen);
                EXPECT_EQ(0u, boxes.shown.size());
                const std::string record = "Log file error\r\n" + ansi_of(warning);
                EXPECT_EQ(2u, events.reported.size()) << "the error, then the warning";
                if (events.reported.size() == 2) {
                    EXPECT_EQ(EVENTLOG_WARNING_TYPE, events.reported[1].type);
                    EXPECT_EQ(std::vector<std::string>{record}, events.reported[1].strings);
                }
                ::Sleep(100); // the listener takes the last write on its own thread
                EXPECT_TRUE(contains(debugger.received(), record + "\r\n"));
                EXPECT_EQ("before the call", clipboard_text()) << "nobody to paste it";
            } else {
                EXPECT_EQ(1u, boxes.shown.size());
                if (boxes.shown.size() == 1) {
                    EXPECT_EQ(48u, boxes.shown[0].flags);
                    EXPECT_EQ(L"Log file error", boxes.shown[0].title);
                    EXPECT_EQ(warning, boxes.shown[0].text);
                }
                EXPECT_EQ(1u, events.reported.size()) << "only the error: the box was seen";
                EXPECT_EQ(report, clipboard_text());
            }
            EXPECT_EQ(std::vector<std::wstring>{}, files_in(host_folder.path));
            EXPECT_EQ(std::vector<std::wstring>{}, files_in(logs));
            EXPECT_FALSE(pipe.client_came()) << "the pipe's server was reached";
            // What a failing row left behind would fail the next rows too.
            std::error_code ignored;
            for (const std::wstring& folder : {host_folder.path, logs})
                for (const std::wstring& name : files_in(folder))
                    std::filesystem::remove(std::filesystem::path(folder) / name, ignored);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(logs), ignored);
}

// An expandable log file setting is a path with the process's environment variables in it.
TEST(FaultSuite, AnExpandableLogFileSettingIsExpanded) {
    faulty_application application(L"FaultSuite");
    application.setting(L"Unattended", L"True");
    const empty_current_folder host_folder;
    const std::wstring log = temp_folder() + L"tarquel_expanded.log";
    ::DeleteFileW(log.c_str());
    ::SetEnvironmentVariableW(L"TARQUEL_LOG_FOLDER", temp_folder().c_str());
    ASSERT_TRUE(application.raw_setting("LogFile", REG_EXPAND_SZ,
                                        text(L"%TARQUEL_LOG_FOLDER%tarquel_expanded.log")));
    recorded_message_boxes boxes;
    ASSERT_EQ(S_OK, application.handle());
    EXPECT_EQ(ansi_of(application.read(&_Error::get_ErrorText)) + "\r\n", file_bytes(log));
    EXPECT_EQ(0u, boxes.shown.size());
    EXPECT_EQ(std::vector<std::wstring>{}, files_in(host_folder.path));
    ::DeleteFileW(log.c_str());
    ::SetEnvironmentVariableW(L"TARQUEL_LOG_FOLDER", nullptr);
}

// Settings as an installation might have left them: each call completes unattended and its
// report reaches the log; what a value of the wrong type reads as is the row's check.
TEST(FaultSuite, OversizedAndMistypedSettings) {
    const std::string big(100 * 1024, 'm');
    const std::string big_list = [] {
        std::string list;
        while (list.size() < 100 * 1024)
            list += "a,";
        return list;
    }();
    const struct {
        const char* name;
        const char* value;
        DWORD type;
        std::string bytes;
        std::function<void(faulty_application&, const recorded_events&)> check;
    } rows[] = {
        {"100 KB manufacturer name", "ManufacturerName", REG_SZ, big + '\0',
         [&](faulty_application& app, const recorded_events&) {
             EXPECT_EQ(big.size(), app.read(&_Error::get_ManufacturerName).size());
         }},
        {"100 KB event source", "EventSource", REG_SZ, big + '\0',
         [&](faulty_application&, const recorded_events& events) {
             ASSERT_EQ(1u, events.reported.size());
             EXPECT_EQ(big, events.reported[0].source);
         }},
        {"100 KB file list, beyond the pieces a list may have", "DLLVersions", REG_SZ,
         big_list + '\0',
         [](faulty_application& app, const recorded_events& events) {
             EXPECT_EQ(std::wstring::npos, app.read(&_Error::get_ErrorText).find(L"<DLLVersions>"));
             ASSERT_EQ(2u, events.reported.size()) << "the trap's message, written down";
             EXPECT_EQ(EVENTLOG_ERROR_TYPE, events.reported[0].type);
             EXPECT_EQ(0u, events.reported[0].strings.at(0).find("Application Error\r\n"));
         }},
        // A value that is no string counts as missing, whatever its type.
        {"a number as the manufacturer", "ManufacturerName", REG_DWORD, std::string("\7\0\0\0", 4),
         [](faulty_application& app, const recorded_events&) {
             EXPECT_EQ(L"", app.read(&_Error::get_ManufacturerName));
         }},
        {"a number as the event source", "EventSource", REG_DWORD, std::string("\1\0\0\0", 4),
         [](faulty_application&, const recorded_events& events) {
             EXPECT_EQ(0u, events.reported.size());
         }},
        // A string ends at its first NUL, as the system's readers of a string take it.
        {"a manufacturer name with more after a NUL", "ManufacturerName", REG_SZ,
         std::string("Orders Ltd\0junk\0", 16),
         [](faulty_application& app, const recorded_events&) {
             EXPECT_EQ(L"Orders Ltd", app.read(&_Error::get_ManufacturerName));
         }},
        {"bytes as the notification address", "NotificationURL", REG_BINARY, "http://x",
         [](faulty_application& app, const recorded_events&) {
             EXPECT_EQ(L"", app.read(&_Error::get_NotificationURL));
         }},
        {"a multi-string file list", "DLLVersions", REG_MULTI_SZ,
         std::string("kernel32.dll\0comctl32.dll\0\0", 27),
         [](faulty_application& app, const recorded_events&) {
             EXPECT_EQ(std::wstring::npos, app.read(&_Error::get_ErrorText).find(L"<DLLVersions>"));
         }},
        // An expandable string is a string, with the process's environment variables in it.
        {"an expandable event source", "EventSource", REG_EXPAND_SZ,
         std::string("%TARQUEL_SOURCE%\0", 17),
         [](faulty_application&, const recorded_events& events) {
             ASSERT_EQ(1u, events.reported.size());
             EXPECT_EQ("FaultSuite Expanded", events.reported[0].source);
         }},
    };
    const std::wstring log = temp_folder() + L"tarquel_fault_settings.log";
    ::SetEnvironmentVariableW(L"TARQUEL_SOURCE", L"FaultSuite Expanded");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        faulty_application application(L"FaultSuite");
        application.setting(L"Unattended", L"True");
        application.setting(L"EventSource", L"FaultSuite");
        application.setting(L"LogFile", log);
        ASSERT_TRUE(application.raw_setting(row.value, row.type, row.bytes));
        ::DeleteFileW(log.c_str());
        recorded_events events;
        window_watch windows;
        ASSERT_EQ(S_OK, application.handle());
        EXPECT_EQ(std::vector<std::wstring>{}, windows.seen());
        EXPECT_EQ(L"Cancel", application.read(&_Error::get_Action));
        EXPECT_EQ(ansi_of(application.read(&_Error::get_ErrorText)) + "\r\n", file_bytes(log));
        row.check(application, events);
    }
    ::SetEnvironmentVariableW(L"TARQUEL_SOURCE", nullptr);
    ::DeleteFileW(log.c_str());
}

faulty_application* timer_application = nullptr;
HRESULT timer_call_result = E_PENDING;

void CALLBACK handle_second_error(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    timer_call_result = timer_application->handle(12);
}

// A host whose timer goes off while the first error's dialog waits for the user: the second
// call runs inside the first one's message loop, and both reports are logged in turn.
TEST(FaultSuite, ASecondCallFromATimerWhileTheFirstDialogIsOpen) {
    const std::wstring log = temp_folder() + L"tarquel_fault_timer.log";
    const struct {
        const char* name;
        bool second_unattended;
    } rows[] = {{"the second call unattended", true}, {"the second call interactive", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::DeleteFileW(log.c_str());
        faulty_application first(L"FaultSuite");
        first.setting(L"LogFile", log);
        faulty_application second(L"FaultSuiteTimer");
        second.setting(L"LogFile", log);
        if (row.second_unattended)
            second.setting(L"Unattended", L"True");
        timer_application = &second;
        timer_call_result = E_PENDING;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 200, handle_second_error);
        ASSERT_NE(0u, timer);
        recorded_message_boxes boxes;
        std::thread user =
            row.second_unattended
                ? close_error_dialogs(1, [] { return timer_call_result != E_PENDING; })
                : close_error_dialogs(2, [] { return error_dialog_count() == 2; });
        EXPECT_EQ(S_OK, first.handle(11));
        user.join();
        ::KillTimer(nullptr, timer);
        EXPECT_EQ(S_OK, timer_call_result);
        EXPECT_EQ(L"", first.read(&_Error::get_Action));
        EXPECT_EQ(row.second_unattended ? L"Cancel" : L"", second.read(&_Error::get_Action));
        EXPECT_EQ(ansi_of(first.read(&_Error::get_ErrorText)) + "\r\n" +
                      ansi_of(second.read(&_Error::get_ErrorText)) + "\r\n",
                  file_bytes(log));
        EXPECT_EQ(0u, boxes.shown.size());
    }
    ::DeleteFileW(log.c_str());
}

// Another program holds the clipboard open: the interactive call shows its dialog and completes,
// and the report is in the log. (Wine lets a program that opens the clipboard without a window,
// as the library does, open it beside the holder; on Windows the library's open fails and the
// report stays off the clipboard. Either way the call must neither wait nor fail.)
TEST(FaultSuite, TheClipboardHeldOpenByAnotherProcess) {
    const std::wstring log = temp_folder() + L"tarquel_fault_clipboard.log";
    ::DeleteFileW(log.c_str());
    faulty_application application(L"FaultSuite");
    application.setting(L"LogFile", log);
    const std::wstring name = L"TarquelClipboardHolder" + std::to_wstring(::GetCurrentProcessId());
    const unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    const unique_handle held(::CreateEventW(nullptr, TRUE, FALSE, (name + L".held").c_str()));
    std::wstring command = L"\"" + beside_this_program(L"clipboard_holder.exe") + L"\" " + name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &holder));
    const unique_handle process(holder.hProcess), thread(holder.hThread);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(held.get(), 30000));

    std::thread user = close_error_dialogs(1);
    const ULONGLONG started = ::GetTickCount64();
    EXPECT_EQ(S_OK, application.handle());
    const ULONGLONG took = ::GetTickCount64() - started;
    user.join();
    ::SetEvent(release.get());
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.get(), 30000));
    EXPECT_LT(took, 30000u);
    EXPECT_EQ(L"", application.read(&_Error::get_Action));
    EXPECT_EQ(ansi_of(application.read(&_Error::get_ErrorText)) + "\r\n", file_bytes(log));
    ::DeleteFileW(log.c_str());
}

} // namespace
} // namespace tarquel
