// The error entry through the Error object's own interface, in process, with the settings in
// the real registry. Every call here runs unattended: the dialog never waits for a user.
#include "TarquelErrorLibrary_h.h"
#include "core/error_entry.h"
#include "core/modMain.h"
#include "core/report_folder.h"
#include "library/error_object.h"
#include "tests/support/call_site.h"
#include "tests/support/clipboard_text.h"
#include "tests/support/conversions.h"
#include "tests/support/error_properties.h"
#include "tests/support/files.h"
#include "tests/support/fixed_platform.h"
#include "tests/support/recorded_message_boxes.h"
#include "winservices/clipboard.h"
#include "winservices/runtime_error.h"
#include "winservices/event_log.h"
#include "winservices/unique_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarquel {
namespace {

using test::ansi_of;
using test::call_site;
using test::file_bytes;

// Drives the entry through a new Error object for each test, with the project's settings in a
// registry key that exists only while the test runs.
class ErrorEntryTest : public testing::Test {
  protected:
    void SetUp() override {
        registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key);
        setting(L"Unattended", L"True");
        ASSERT_EQ(S_OK, create_error_object(IID__Error, error.put_void()));
    }
    // The diagnosis session lives in modMain and outlasts the Error object, so it is cleared here.
    // Otherwise a session from one test would still be there for the next, and a check that none
    // was made would fail.
    void TearDown() override {
        error.reset();
        registry.DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key);
        modMain().DiagnosisSession.set(nullptr);
    }

    void setting(const std::wstring& name, const std::wstring& value) {
        registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key, name, value, REG_SZ_TYPE);
    }
    HRESULT handle(long number, LONG_PTR app_handle = 0,
                   const wchar_t* description = L"Division by zero") {
        const unique_bstr name(::SysAllocString(project.c_str()));
        const unique_bstr module(::SysAllocString(L"modPrint"));
        const unique_bstr routine(::SysAllocString(L"PrintAll"));
        const unique_bstr text(::SysAllocString(description));
        const unique_bstr variables(::SysAllocString(L"x = 1"));
        const unique_bstr version(::SysAllocString(L"1.2.0"));
        return error->ErrorHandlerEx(number, name.get(), module.get(), routine.get(), text.get(),
                                     120, variables.get(), version.get(), app_handle);
    }
    // The getter's out parameter picks the overload: one that fills a BSTR is read as text, one
    // that fills a VARIANT_BOOL as a bool.
    std::wstring read(HRESULT (STDMETHODCALLTYPE _Error::*getter)(BSTR*), call_site at = {}) {
        return test::property_text(error.get(), getter, at);
    }
    bool read(HRESULT (STDMETHODCALLTYPE _Error::*getter)(VARIANT_BOOL*), call_site at = {}) {
        return test::property_flag(error.get(), getter, at);
    }

    const std::wstring project = L"EntryTest";
    // The last part must stay equal to project, because the entry finds its settings under the
    // project name it is given.
    const std::wstring key = L"Software\\Tarquel\\ErrorHandling\\EntryTest";
    Registry& registry = modMain().registry();
    com_ptr<_Error> error;
};

TEST_F(ErrorEntryTest, RequestItemsInTheirOrder) {
    setting(L"WebHelpURL", L"http://127.0.0.1:9/diagnose");
    // Fixes the machine's answers, so that the OS and login items can be compared with constants
    // instead of with whatever computer runs the test.
    test::fixed_platform machine;
    const test::scoped_platform fixed(machine);
    ASSERT_EQ(S_OK, handle(11, 0, L"a < b\r\nsecond line"));
    ASSERT_TRUE(modMain().DiagnosisSession.get());
    const std::vector<std::wstring>& items = modMain().DiagnosisSession.get()->request.PostItems();
    const std::wstring report = read(&_Error::get_ErrorText);
    // Position counts as well as content, since the lists are compared item by item. The report
    // and the contact details are read back from the program, because they differ from one run or
    // user to another.
    const std::vector<std::wstring> expected = {
        L"ProjectName:EntryTest", L"ProjectVersion:1.2.0", L"Module:modPrint", L"Routine:PrintAll",
        L"LineNumber:120", L"ErrorNumber:11", L"ErrorDescription:a < b\r\nsecond line",
        L"Context:x = 1", L"DLLVersions:", L"OS_Name:Windows XP", L"OS_Version:5.1",
        L"OS_Build:2600", L"UserLoginName:clerk", L"XML:" + report,
        // appended by the diagnosis the call runs
        L"UserFullName:" + modMain().ContactFullName.get(),
        L"UserEmailAddress:" + modMain().ContactEmailAddress.get(), L"UserNotes:", L"ProxyServer:",
        L"ProxyPort:0", L"UseProxy:False", L"CustomProxySettings:False", L"IsRefresh:False"};
    // Stops the test on a different length, so the loop below cannot index past the end of items.
    ASSERT_EQ(expected.size(), items.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i + 1);
        EXPECT_EQ(expected[i], items[i]);
    }
    EXPECT_EQ(L"Cancel", read(&_Error::get_Action));
    EXPECT_TRUE(read(&_Error::get_NewDiagnosis));
    EXPECT_FALSE(read(&_Error::get_IsRefresh));
    EXPECT_EQ(L"EntryTest, Version 1.2.0", read(&_Error::get_Component));
    EXPECT_EQ(L"Module 'modPrint', Routine 'PrintAll', Line Number 120",
              read(&_Error::get_Location));
    EXPECT_EQ(L"x = 1", read(&_Error::get_Locals));
}

TEST_F(ErrorEntryTest, ARequestLeftByAnEarlierErrorIsNeitherCompletedNorSent) {
    setting(L"WebHelpURL", L"http://127.0.0.1:9/diagnose");
    ASSERT_EQ(S_OK, handle(11));
    ASSERT_TRUE(modMain().DiagnosisSession.get());
    // Held as a reference so that anything a later error adds to this first request is counted
    // below. The session must therefore stay in modMain through the second error.
    const std::vector<std::wstring>& items = modMain().DiagnosisSession.get()->request.PostItems();
    const std::size_t complete = items.size();
    // Without the site's address the second error makes no request of its own, so a change in the
    // count could only come from completing the old one.
    registry.DeleteValue(HKEY_LOCAL_MACHINE_ROOT, key, L"WebHelpURL");
    ASSERT_EQ(S_OK, create_error_object(IID__Error, error.put_void()));
    ASSERT_EQ(S_OK, handle(12));
    EXPECT_EQ(complete, items.size());
    EXPECT_EQ(L"ProjectName:EntryTest", items[0]);
    EXPECT_FALSE(read(&_Error::get_NewDiagnosis));
    EXPECT_EQ(L"Cancel", read(&_Error::get_Action));
}

TEST_F(ErrorEntryTest, StoredDiagnosisIsReadBackLineByLine) {
    setting(L"WebHelpURL", L"http://127.0.0.1:9/diagnose");
    // The name is made of project, version, module, routine, line and error number, the values
    // that handle passes for error 11. With any of them changed, the stored file would not be
    // found.
    const std::wstring stored = GetReportFilename(L"EntryTest_1.2.0_modPrint_PrintAll_120_11");
    {
        std::ofstream file(std::filesystem::path(stored), std::ios::binary);
        // Three line endings in one file: CR LF, a bare LF, and none after the last line. Each
        // line comes back ending in CR LF. Binary mode keeps the stream from turning the bare LF
        // into CR LF on writing.
        file << "Status:Known\r\nFix:none\nlast";
    }
    ASSERT_EQ(S_OK, handle(11));
    ::DeleteFileW(stored.c_str());
    EXPECT_EQ(L"Status:Known\r\nFix:none\r\nlast\r\n", read(&_Error::get_Diagnosis));
    EXPECT_TRUE(read(&_Error::get_IsRefresh));
}

TEST_F(ErrorEntryTest, NoDiagnosisSiteLeavesRefreshAndSessionAlone) {
    // Set to true beforehand, because a flag that was false from the start could not show whether
    // the entry had reset it.
    error->put_IsRefresh(VARIANT_TRUE);
    ASSERT_EQ(S_OK, handle(11));
    EXPECT_TRUE(read(&_Error::get_IsRefresh));
    EXPECT_FALSE(modMain().DiagnosisSession.get());
    EXPECT_FALSE(read(&_Error::get_NewDiagnosis));
    EXPECT_EQ(L"Cancel", read(&_Error::get_Action));
}

// The advapi32 stand-ins record what the entry reports.
std::vector<std::pair<DWORD, std::string>>* reported_events = nullptr;
HANDLE WINAPI record_register(LPCSTR, LPCSTR) { return reinterpret_cast<HANDLE>(0x77); }
// The text is copied into a std::string during the call, as the caller's buffer need not outlive
// it. reported_events must point to a vector before an error is handled, or this writes through a
// null pointer.
BOOL WINAPI record_report(HANDLE, WORD type, WORD category, DWORD id, PSID, WORD count, DWORD,
                          LPCSTR* strings, LPVOID) {
    EXPECT_EQ(1, type);
    EXPECT_EQ(1, category);
    EXPECT_EQ(1, count);
    reported_events->emplace_back(id, strings[0]);
    return TRUE;
}
BOOL WINAPI record_deregister(HANDLE) { return TRUE; }

TEST_F(ErrorEntryTest, EventRecordOnTheNtFamilyOnly) {
    setting(L"EventSource", L"Orders");
    std::vector<std::pair<DWORD, std::string>> events;
    reported_events = &events;
    // Swaps all three functions at once and keeps the former ones, which are put back before the
    // vector goes out of scope.
    const event_log_functions saved = std::exchange(
        event_log_api(), event_log_functions{record_register, record_report, record_deregister});
    ASSERT_EQ(S_OK, handle(11));
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(0xC000000Bu, events[0].first);
    EXPECT_EQ("\r\n" + ansi_of(read(&_Error::get_ErrorText)), events[0].second);

    test::fixed_platform windows_98;
    // Version 4.10 is Windows 98, outside the NT family. Error 12 is handled there without
    // reaching record_report, so the count stays at 1.
    windows_98.answer = {4, 10, 0x040A08AE, 1};
    {
        const test::scoped_platform fixed(windows_98);
        ASSERT_EQ(S_OK, handle(12));
    }
    event_log_api() = saved;
    EXPECT_EQ(1u, events.size());
}

TEST_F(ErrorEntryTest, LogFileIsCreatedThenAppendedTo) {
    const std::wstring log = test::temp_path(L"tarquel_entry_test.log");
    ::DeleteFileW(log.c_str());
    setting(L"LogFile", log);
    ASSERT_EQ(S_OK, handle(11));
    // The expected text is taken from the object after each call, because the next call replaces
    // it. Comparing the whole file with first and then with first + second shows that the second
    // report was added and the first left untouched.
    const std::string first = ansi_of(read(&_Error::get_ErrorText)) + "\r\n";
    EXPECT_EQ(first, file_bytes(log));
    ASSERT_EQ(S_OK, handle(12));
    const std::string second = ansi_of(read(&_Error::get_ErrorText)) + "\r\n";
    EXPECT_EQ(first + second, file_bytes(log));
    ::DeleteFileW(log.c_str());
}

TEST_F(ErrorEntryTest, DisplayNameAndRestartFollowTheFailingModule) {
    const unique_hmodule same_producer(
        ::LoadLibraryW(test::beside_this_program(L"versioned_module.dll").c_str()));
    const unique_hmodule no_producer(
        ::LoadLibraryW(test::beside_this_program(L"fake_platform_module.dll").c_str()));
    ASSERT_TRUE(same_producer && no_producer);
    // A display name is the module's file name only for the module from the same producer and for
    // the running program; a null handle or another producer's module falls back to the project
    // name. Restart is offered for the program itself and not for a DLL.
    const struct {
        HMODULE module;
        const wchar_t* display;
        bool restart;
    } cases[] = {
        {nullptr, L"EntryTest", false},
        {same_producer.get(), L"versioned_module.dll", false},
        {no_producer.get(), L"EntryTest", false},
        {::GetModuleHandleW(nullptr), L"inprocess_tests.exe", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.display)));
        // A fresh object for each row, so that no name or flag set by the row before can satisfy
        // the checks.
        ASSERT_EQ(S_OK, create_error_object(IID__Error, error.put_void()));
        ASSERT_EQ(S_OK, handle(11, reinterpret_cast<LONG_PTR>(c.module)));
        EXPECT_EQ(c.display, read(&_Error::get_DisplayName));
        EXPECT_EQ(c.restart, read(&_Error::get_AllowRestart));
        char path[MAX_PATH] = {};
        // For a null handle GetModuleFileNameA would return the path of the running program, but
        // the entry is expected to report an empty name, so path is left empty.
        if (c.module)
            ::GetModuleFileNameA(c.module, path, MAX_PATH);
        EXPECT_EQ(test::wide(path), read(&_Error::get_ModuleFilename));
    }
}

// What was already recorded when the entry asked for its dialog, by a factory that then fails as
// one does when no window can be made.
struct dialog_request {
    std::string log;
    std::string clipboard;
};
// The factory's parameters leave no room for a test's own data, so the vector and the log's path
// reach it through these globals.
std::vector<dialog_request>* dialog_requests = nullptr;
std::wstring requested_log;

using test::clipboard_text;

// Takes its copy of the log and clipboard before throwing, since what is recorded after the
// failure would prove nothing about the order.
std::unique_ptr<error_dialog> no_window_dialog(ErrorRecord&,
                                               const std::shared_ptr<diagnosis_session>&) {
    dialog_requests->push_back({file_bytes(requested_log), clipboard_text()});
    throw runtime_error(error_number::out_of_memory, {}, L"Out of memory");
}

TEST_F(ErrorEntryTest, TheDialogIsMadeOnlyWhenUsedAndAfterTheReportIsRecorded) {
    requested_log = test::temp_path(L"tarquel_entry_dialog_order.log");
    setting(L"LogFile", requested_log);
    const struct {
        const char* name;
        bool unattended;
        const wchar_t* web_help_url;
        std::size_t dialogs;
        std::int32_t raised; // the run-time error that leaves the entry; 0 for none
    } rows[] = {
        {"unattended, no diagnosis site: nobody sees a dialog", true, L"", 0, 0},
        {"unattended with a diagnosis site: the failed dialog ends nothing", true,
         L"http://127.0.0.1:9/diagnose", 1, 0},
        {"interactive: logged and on the clipboard before the failure", false, L"", 1, 65535},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setting(L"Unattended", row.unattended ? L"True" : L"False");
        setting(L"WebHelpURL", row.web_help_url);
        ::DeleteFileW(requested_log.c_str());
        // A known text on the clipboard tells an untouched clipboard from one that received the
        // report.
        put_clipboard_text(L"before the call");
        std::vector<dialog_request> requests;
        dialog_requests = &requests;
        test::recorded_message_boxes boxes;
        ErrorRecord record;
        ErrorDetails details;
        details.ErrorCode = 11;
        details.Name = project;
        details.ErrorDescription = L"Division by zero";
        std::int32_t raised = 0;
        try {
            // Calls the entry function itself instead of the Error object, as this is where a
            // dialog factory can be handed in.
            ErrorHandlerEx(record, details, no_window_dialog, nullptr);
        } catch (const runtime_error& error) {
            raised = error.number();
        }
        EXPECT_EQ(row.raised, raised);
        const std::string report = ansi_of(record.ErrorText) + "\r\n";
        // The log was deleted before the call, so equality means exactly one report, also when the
        // dialog failed.
        EXPECT_EQ(report, file_bytes(requested_log));
        ASSERT_EQ(row.dialogs, requests.size());
        if (row.dialogs == 1) {
            // The log as the factory saw it already equals the final one, so the report was
            // written before the dialog was asked for. The clipboard holds the same text without
            // the closing CR LF, and only in the interactive row.
            EXPECT_EQ(report, requests[0].log);
            EXPECT_EQ(row.unattended ? "before the call" : ansi_of(record.ErrorText),
                      requests[0].clipboard);
        }
        // Unattended, the entry answers Cancel for the user. In the interactive row the exception
        // leaves before an action is chosen, so the field stays empty.
        EXPECT_EQ(row.unattended ? L"Cancel" : L"", record.Action);
        // The failure is shown to a user, or written down for nobody.
        EXPECT_EQ(row.unattended ? 0u : row.dialogs, boxes.shown.size());
    }
    ::DeleteFileW(requested_log.c_str());
}

} // namespace
} // namespace tarquel
