// Several calls of the library at once: apartments of one host, each with its own Error object,
// calling unattended against the local diagnosis site; and a second call made from a timer while
// the first error's dialog is open. Each call posts its own request exactly once and its own
// reply is stored under its own signature.
#include "TarquelErrorLibrary_h.h"
#include "library/error_object.h"
#include "tests/diagnosis/diagnosis_windows.h"
#include "transport/form_encoding.h"
#include "winservices/unique_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <utility>

namespace tarquel {
namespace {

using namespace test;

constexpr int calls_per_apartment = 20;

std::wstring project_of(int apartment) { return L"Apartment" + std::to_wstring(apartment); }
std::wstring key_of(const std::wstring& project) {
    return L"Software\\Tarquel\\ErrorHandling\\" + project;
}
// The site's reply to call `call` of `apartment`: its incident number names the call.
std::string reply_to(int apartment, int call) {
    const std::string incident =
        "incidentid:" + std::to_string(apartment) + "-" + std::to_string(call);
    return reply_lines(
        {"<!-- error response", incident.c_str(), "articlefound:False", "end error response -->"});
}
std::wstring script_of(int apartments, int apartment) {
    return L"round" + std::to_wstring(apartments) + L"apartment" + std::to_wstring(apartment);
}
std::wstring signature_of(const std::wstring& project, int line) {
    return project + L"_1.2.0_modPrint_PrintAll_" + std::to_wstring(line) + L"_11";
}
std::string encoded(const std::wstring& value) { return ansi_of(EncodeString(value)); }

// Error 11 at line `line` of `project`, handled through the COM surface of `error`.
HRESULT handle(_Error* error, const std::wstring& project, int line) {
    const unique_bstr name(::SysAllocString(project.c_str()));
    const unique_bstr module(::SysAllocString(L"modPrint"));
    const unique_bstr routine(::SysAllocString(L"PrintAll"));
    const std::wstring description = L"Failure of " + project + L" at " + std::to_wstring(line);
    const unique_bstr text(::SysAllocString(description.c_str()));
    const unique_bstr variables(::SysAllocString(L"x = 1"));
    const unique_bstr version(::SysAllocString(L"1.2.0"));
    return error->ErrorHandlerEx(11, name.get(), module.get(), routine.get(), text.get(), line,
                                 variables.get(), version.get(), 0);
}

// One apartment of the host: its own thread and Error object, `calls_per_apartment` calls.
void run_apartment(const std::wstring& project, std::atomic<int>& failures) {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        ++failures;
        return;
    }
    {
        com_ptr<_Error> error;
        if (FAILED(create_error_object(IID__Error, error.put_void()))) {
            ++failures;
        } else {
            for (int call = 1; call <= calls_per_apartment; ++call)
                if (handle(error.get(), project, call) != S_OK)
                    ++failures;
        }
    }
    ::CoUninitialize();
}

class ApartmentsTest : public testing::Test {
  protected:
    void TearDown() override {
        for (const std::wstring& file : stored_files)
            ::DeleteFileW(file.c_str());
        for (const std::wstring& project : projects)
            modMain().registry().DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key_of(project));
        modMain().DiagnosisSession.set(nullptr);
    }

    // A project's settings key with `values`, removed after the test.
    void settings(const std::wstring& project,
                  std::initializer_list<std::pair<const wchar_t*, std::wstring>> values) {
        Registry& registry = modMain().registry();
        projects.push_back(project);
        registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key_of(project));
        for (const auto& [name, value] : values)
            registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key_of(project), name, value,
                                 REG_SZ_TYPE);
    }
    std::wstring stored_file(const std::wstring& signature) {
        stored_files.push_back(fresh_stored_file(signature));
        return stored_files.back();
    }

    local_http_server server;
    std::vector<std::wstring> projects;
    std::vector<std::wstring> stored_files;
};

TEST_F(ApartmentsTest, EachCallOfEachApartmentPostsItsOwnRequestOnceAndStoresItsOwnReply) {
    for (const int apartments : {4, 8}) {
        SCOPED_TRACE(testing::Message() << apartments << " apartments");
        for (int apartment = 1; apartment <= apartments; ++apartment) {
            // A script of its own in each round: the site counts a script's requests from 1.
            const std::wstring script = script_of(apartments, apartment);
            settings(project_of(apartment),
                     {{L"Unattended", L"True"},
                      {L"WebHelpURL", server.url(L"diagnose?script=" + script)}});
            for (int call = 1; call <= calls_per_apartment; ++call) {
                server.script(script, "", reply_to(apartment, call), call);
                stored_file(signature_of(project_of(apartment), call));
            }
        }
        const std::size_t before = server.request_count();
        std::atomic<int> failures{0};
        {
            std::vector<std::thread> threads;
            for (int apartment = 1; apartment <= apartments; ++apartment)
                threads.emplace_back(run_apartment, project_of(apartment), std::ref(failures));
            for (std::thread& thread : threads)
                thread.join();
        }
        EXPECT_EQ(0, failures.load());

        // Which call each request carries, by its project and line.
        std::map<std::pair<int, int>, int> posted;
        const std::size_t after = server.request_count();
        EXPECT_EQ(before + static_cast<std::size_t>(apartments * calls_per_apartment), after);
        for (std::size_t number = before + 1; number <= after; ++number) {
            const std::string request = server.request(number);
            const std::string body = request_body(request);
            int found = 0;
            for (int apartment = 1; apartment <= apartments; ++apartment) {
                const std::wstring project = project_of(apartment);
                if (body.find("ProjectName=" + encoded(project) + "&") != 0)
                    continue;
                const std::string line = request_line(request);
                EXPECT_NE(std::string::npos,
                          line.find("script=" + ansi_of(script_of(apartments, apartment)) + " "))
                    << "posted to its own application's site: " << line;
                for (int call = 1; call <= calls_per_apartment; ++call)
                    if (body.find("&LineNumber=" + encoded(std::to_wstring(call)) + "&") !=
                            std::string::npos &&
                        body.find(
                            "&ErrorDescription=" +
                            encoded(L"Failure of " + project + L" at " + std::to_wstring(call)) +
                            "&") != std::string::npos) {
                        ++posted[{apartment, call}];
                        ++found;
                    }
            }
            EXPECT_EQ(1, found) << "request " << number << " carries the items of one call";
            EXPECT_EQ(1u, occurrences(body, "&UserFullName=")) << "request " << number;
        }
        for (int apartment = 1; apartment <= apartments; ++apartment)
            for (int call = 1; call <= calls_per_apartment; ++call) {
                SCOPED_TRACE(testing::Message() << "apartment " << apartment << ", call " << call);
                EXPECT_EQ(1, (posted[{apartment, call}]));
                // An apartment's calls follow each other: its call-th request is its call-th call.
                EXPECT_EQ(reply_to(apartment, call) + "\r\n",
                          file_bytes(GetReportFilename(signature_of(project_of(apartment), call))));
            }
    }
}

std::atomic<bool> inner_done{false};
ErrorRecord* inner_record = nullptr;

void CALLBACK handle_inner_error(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ErrorDetails details;
    details.ErrorCode = 12;
    details.Name = L"NestedInner";
    details.ModuleName = L"modTimer";
    details.ProcedureName = L"Tick";
    details.ErrorDescription = L"Inner failure";
    details.LineNumber = 7;
    details.AppVersion = L"2.0.0";
    try {
        ErrorHandlerEx(*inner_record, details, create_error_dialog, diagnose_unattended);
    } catch (...) {
        // The outer call's checks show what is missing; nothing may leave a timer callback.
    }
    inner_done = true;
}

// An error met while the first error's dialog waits for the user (a timer of the host) is
// handled inside that dialog's message loop. The first dialog's Refresh then still posts the
// first error's request, and its reply is stored under the first error's signature.
TEST_F(ApartmentsTest, ACallInsideAnOpenDialogLeavesTheOuterCallsSessionAsItFoundIt) {
    settings(L"NestedOuter", {{L"WebHelpURL", server.url(L"diagnose?script=outer")},
                              {L"ManufacturerName", L"Acme Software"}});
    settings(L"NestedInner",
             {{L"Unattended", L"True"}, {L"WebHelpURL", server.url(L"diagnose?script=inner")}});
    const std::string outer_reply = reply_to(1, 1);
    const std::string inner_reply = reply_to(2, 1);
    server.script(L"outer", "", outer_reply);
    server.script(L"inner", "", inner_reply);
    const std::wstring outer_file = stored_file(L"NestedOuter_1.2.0_modPrint_PrintAll_120_11");
    const std::wstring inner_file = stored_file(L"NestedInner_2.0.0_modTimer_Tick_7_12");
    // Stored before: the outer dialog offers Refresh.
    ASSERT_TRUE(store_diagnosis(outer_file, example_reply(), 0));

    ErrorRecord inner;
    inner_record = &inner;
    inner_done = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 200, handle_inner_error);
    ASSERT_NE(0u, timer);
    const std::size_t before = server.request_count();
    std::thread user([] {
        const ULONGLONG deadline = ::GetTickCount64() + 30000;
        while (!inner_done && ::GetTickCount64() < deadline)
            ::Sleep(20);
        const HWND window = wait_for_window(L"Unexpected Error", 15000);
        if (!window) {
            ADD_FAILURE() << "the outer dialog is not open";
            return;
        }
        click(control_with_text(window, L"Refresh").handle);
        const HWND diagnosis = wait_for_window(L"Error Diagnosis", 15000);
        if (diagnosis)
            leave(diagnosis, way::close_box);
        else
            ADD_FAILURE() << "the outer dialog's diagnosis is not shown";
        if (!wait_until_closed(window, 15000)) {
            ADD_FAILURE() << "the outer dialog is still open";
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
    });
    ErrorRecord outer;
    ErrorDetails details = typical_details();
    details.Name = L"NestedOuter";
    EXPECT_NO_THROW(ErrorHandlerEx(outer, details, create_error_dialog, diagnose_unattended));
    user.join();
    ::KillTimer(nullptr, timer);
    ASSERT_TRUE(inner_done);

    ASSERT_EQ(before + 2, server.request_count());
    const std::string inner_request = server.request(before + 1);
    const std::string outer_request = server.request(before + 2);
    EXPECT_EQ("POST /diagnose?script=inner HTTP/1.0", request_line(inner_request));
    EXPECT_EQ(0u, request_body(inner_request).find("ProjectName=NestedInner&"));
    EXPECT_EQ("POST /diagnose?script=outer HTTP/1.0", request_line(outer_request));
    const std::string outer_body = request_body(outer_request);
    EXPECT_EQ(0u, outer_body.find("ProjectName=NestedOuter&ProjectVersion=%31%2E%32%2E%30&"
                                  "Module=modPrint&Routine=PrintAll&LineNumber=%31%32%30&"));
    EXPECT_NE(std::string::npos, outer_body.find("&IsRefresh=True"));
    EXPECT_EQ(1u, occurrences(outer_body, "&UserFullName="));
    EXPECT_EQ(outer_reply + "\r\n", file_bytes(outer_file));
    EXPECT_EQ(inner_reply + "\r\n", file_bytes(inner_file));
    // The outermost call leaves its own session as the last one captured.
    const std::shared_ptr<diagnosis_session> left = modMain().DiagnosisSession.get();
    ASSERT_TRUE(left);
    EXPECT_EQ(L"NestedOuter", left->request.ProjectName);
}

} // namespace
} // namespace tarquel
