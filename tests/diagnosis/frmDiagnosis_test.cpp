// The diagnosis window under the virtual display, worked by the UI driver from a second thread
// while this one runs its modal display: what it shows of each reply, and what its actions open.
#include "diagnosis/frmDiagnosis.h"

#include "tests/diagnosis/diagnosis_windows.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/shell_handler.h"
#include "tests/support/unix_names.h"
#include "transport/web_address.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// Waits for the file a test handler writes, and returns what it says.
std::string wait_for_file(const std::wstring& path, DWORD timeout_ms) {
    const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
    while (!file_exists(path) && ::GetTickCount64() < deadline)
        ::Sleep(50);
    return file_bytes(path);
}

// The process's current folder for the length of a scope.
struct working_folder {
    explicit working_folder(const std::wstring& path) {
        ::GetCurrentDirectoryW(MAX_PATH, previous);
        ::SetCurrentDirectoryW(path.c_str());
    }
    working_folder(const working_folder&) = delete;
    working_folder& operator=(const working_folder&) = delete;
    ~working_folder() { ::SetCurrentDirectoryW(previous); }
    wchar_t previous[MAX_PATH] = {};
};

std::string fix_reply(const std::string& target) {
    return reply_lines(
        {"isfixavailable:True", ("fixurl:" + target).c_str(), "end error response -->"});
}

TEST_F(DiagnosisWindows, WhatTheWindowShowsForEachKindOfReply) {
    const std::wstring design_history = L"No other users have as yet reported this specific error";
    const std::wstring design_resolution = L"No resolution information is available at this time";
    const std::wstring design_fix = L"No fix is available at this time";
    const std::wstring article = L"&View the knowledge base article for this error";
    const std::wstring fix = L"Obtain the &fix (click here)";
    const std::wstring notify = L"Request &notification when error is resolved (click here)";
    const struct {
        const char* row;
        const wchar_t* name;
        std::string reply;
        const wchar_t* email;
        std::wstring history, resolution;
        bool fix_line;
        std::vector<std::wstring> actions;
        way out;
        const wchar_t* action;
    } rows[] = {
        {"nothing known",
         L"nothing-known",
         reply_lines({"incidentid:5", "articlefound:False", "end error response -->"}),
         L"ann@example.com",
         design_history,
         design_resolution,
         true,
         {notify},
         way::enter,
         L""},
        {"nothing known, no e-mail address: no action at all",
         L"no-action",
         reply_lines({"articlefound:False", "end error response -->"}),
         L"",
         design_history,
         design_resolution,
         true,
         {},
         way::escape,
         L""},
        {"reported by others, no article",
         L"reported-no-article",
         reply_lines({"repeatincident:True", "articlefound:False", "end error response -->"}),
         L"ann@example.com",
         L"Other users have reported this error and it is currently under investigation",
         design_resolution,
         true,
         {notify},
         way::close_box,
         L""},
        {"article found, not reported by others",
         L"article",
         reply_lines({"articlefound:True", "end error response -->"}),
         L"ann@example.com",
         L"This error is currently under investigation",
         design_resolution,
         true,
         {article, notify},
         way::enter,
         L""},
        {"article found and reported by others",
         L"article-reported",
         reply_lines({"repeatincident:True", "articlefound:True", "action:Later",
                      "end error response -->"}),
         L"ann@example.com",
         L"Other users have reported this error and it is currently under investigation",
         design_resolution,
         true,
         {article, notify},
         way::close_box,
         L"Later"},
        {"resolution known, no fix",
         L"resolution",
         reply_lines({"articlefound:True", "isresolutionavailable:True", "action:Wait",
                      "end error response -->"}),
         L"ann@example.com",
         L"A resolution for this error has been identified",
         L"Resolution details are available (see knowledge base article below)",
         false,
         {article},
         way::escape,
         L"Wait"},
        {"fix available",
         L"fix",
         example_reply(),
         L"ann@example.com",
         L"This error has been identified and fixed",
         L"A fix is available",
         false,
         {article, fix},
         way::enter,
         L"Retry"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        modMain().ContactEmailAddress = row.email;
        frmDiagnosis diagnosis;
        ASSERT_TRUE(fill(diagnosis, row.reply));
        std::vector<std::wstring> texts;
        while_shown(
            diagnosis, [&] { diagnosis.show_modal(); },
            [&](HWND window) {
                texts = shown_texts(window);
                screenshot(window, std::wstring(L"frmDiagnosis-") + row.name);
                leave(window, row.out);
            });
        EXPECT_EQ(L"Error Diagnosis", diagnosis.caption());
        EXPECT_TRUE(shows(texts, L"What is known about this error"));
        EXPECT_TRUE(shows(texts, row.history));
        EXPECT_TRUE(shows(texts, row.resolution));
        EXPECT_EQ(row.fix_line, shows(texts, design_fix));
        EXPECT_EQ(!row.actions.empty(), shows(texts, L"Recommended Actions"));
        for (std::size_t slot = 0; slot < 3; ++slot) {
            const ui::control& action = diagnosis(L"lblAction", static_cast<int>(slot));
            const bool used = slot < row.actions.size();
            EXPECT_EQ(used, action.visible()) << "slot " << slot;
            if (used) {
                EXPECT_TRUE(shows(texts, row.actions[slot])) << "slot " << slot;
            }
        }
        EXPECT_EQ(row.action, diagnosis.Action) << "every way out keeps the action";
        EXPECT_EQ(row.out != way::close_box, diagnosis.loaded())
            << "Close hides, the close box unloads";
    }
}

TEST_F(DiagnosisWindows, ActionsOpenTheStoredFileAndWebAddressesOnly) {
    const std::wstring opened_file = beside_this_program(L"opened-file.txt");
    const std::wstring opened_address = beside_this_program(L"opened-address.txt");
    const std::wstring opened_other = beside_this_program(L"opened-other.txt");
    for (const std::wstring& path : {opened_file, opened_address, opened_other})
        ::DeleteFileW(path.c_str());
    const std::wstring recorder = L"\"" + beside_this_program(L"record_link.exe") + L"\" \"";
    shell_handlers handlers;
    handlers.file_type(L".html", recorder + opened_file + L"\" \"%1\"");
    handlers.scheme(L"https", recorder + opened_address + L"\" \"%1\"");
    handlers.scheme(L"file", recorder + opened_other + L"\" \"%1\"");
    modMain().ContactEmailAddress = L"ann@example.com";
    {
        frmDiagnosis diagnosis;
        ASSERT_TRUE(fill(diagnosis, example_reply()));
        while_shown(
            diagnosis, [&] { diagnosis.show_modal(); },
            [&](HWND window) {
                click(diagnosis(L"lblAction", 0).handle());
                EXPECT_EQ(ansi_of(stored), wait_for_file(opened_file, 15000));
                click(diagnosis(L"lblAction", 1).handle());
                EXPECT_EQ("https://fix.example/42", wait_for_file(opened_address, 15000));
                EXPECT_TRUE(::IsWindowVisible(window)) << "the window stays open";
                leave(window, way::enter);
            });
    }
    // Targets the site could send that are neither: none is opened.
    for (const char* target : {"file:///C:/windows/notepad.exe", "\\\\server\\share\\page.html",
                               "C:\\windows\\notepad.exe", "notepad", "javascript:alert(1)"}) {
        SCOPED_TRACE(target);
        frmDiagnosis diagnosis;
        ASSERT_TRUE(fill(diagnosis, reply_lines({"isfixavailable:True",
                                                 (std::string("fixurl:") + target).c_str(),
                                                 "end error response -->"})));
        while_shown(
            diagnosis, [&] { diagnosis.show_modal(); },
            [&](HWND window) {
                click(diagnosis(L"lblAction", 0).handle());
                ::Sleep(500);
                leave(window, way::escape);
            });
    }
    ::Sleep(1500);
    EXPECT_FALSE(file_exists(opened_other));
    for (const std::wstring& path : {opened_file, opened_address, opened_other})
        ::DeleteFileW(path.c_str());
}

// The targets a site could send, each clicked in the real window and handed to the real shell,
// with a recorder registered for "http", "https" and ".html". The working folder lies two levels
// below the test's folder, so that a target the shell took for a relative path climbs with its
// four ".." (five past a query's "?") to tmp\bin\x.exe there, where a marker records any start.
TEST_F(DiagnosisWindows, ActionsOpenOnlyTheCanonicalFormOfAWebAddress) {
    const std::wstring folder = beside_this_program(L"targets");
    const std::wstring working = folder + L"\\c1\\c2";
    const std::wstring marker = folder + L"\\tmp\\bin\\x.exe";
    for (const wchar_t* sub : {L"", L"\\c1", L"\\c1\\c2", L"\\tmp", L"\\tmp\\bin"})
        ::CreateDirectoryW((folder + sub).c_str(), nullptr);
    ASSERT_TRUE(
        ::CopyFileW(beside_this_program(L"record_start.exe").c_str(), marker.c_str(), FALSE));
    const std::wstring started = marker + L".started";
    ::DeleteFileW(started.c_str());
    const std::string marker_path = ansi_of(marker);
    modMain().ContactEmailAddress = L"ann@example.com";

    const auto fix = fix_reply;
    auto notification = [](const std::string& incident) {
        return reply_lines({("incidentid:" + incident).c_str(), "end error response -->"});
    };
    const std::string host = "http://127.0.0.1/";
    const std::string longest = host + std::string(web_address_limit - host.size(), 'a');
    const std::string notify = "http://site.example/notify?IncidentID=";
    // As opened: the escapes of digits, "-" and "." are written as the characters themselves.
    const std::string email = "&emailaddress=ann%40example.com";
    const struct {
        const char* row;
        std::string reply;
        std::string opened; // empty: not opened
    } rows[] = {
        {"backslashes: a path to a program", fix(host + "..\\..\\..\\..\\tmp\\bin\\x.exe"), ""},
        {"arguments after a quote", fix("http://x\" \"" + marker_path + "\" \"y"), ""},
        {"the dot segments of the path go", fix(host + "../../../../tmp/bin/x.exe"),
         host + "tmp/bin/x.exe"},
        {"escaped backslashes stay escaped", fix(host + "..%5c..%5c..%5c..%5ctmp%5cbin%5cx.exe"),
         host + "..%5C..%5C..%5C..%5Ctmp%5Cbin%5Cx.exe"},
        {"dot segments in the query", fix(host + "?/../../../../../tmp/bin/x.exe"), ""},
        {"a host of dots", fix("http://../../../tmp/bin/x.exe"), ""},
        {"scheme and host in capitals", fix("HTTP://Fix.EXAMPLE/Fix/42"),
         "http://fix.example/Fix/42"},
        {"no \"//\" and no host", fix("http:x"), ""},
        {"port, path and query", fix("https://127.0.0.1:8443/fix/42?q=1&r=a:b"),
         "https://127.0.0.1:8443/fix/42?q=1&r=a:b"},
        {"the default port is dropped", fix("https://fix.example:443/./a/b/../c"),
         "https://fix.example/a/c"},
        {"characters outside URLs are escaped", fix(host + "caf\xE9?<q>"),
         host + "caf%C3%A9?%3Cq%3E"},
        {"the longest address", fix(longest), longest},
        {"one character more", fix(longest + "a"), ""},
        {"2,049 characters", fix(host + std::string(2049 - host.size(), 'a')), ""},
        {"a user name and password", fix("http://ann:secret@127.0.0.1/fix"), ""},
        {"a blank", fix(host + "a b"), ""},
        {"a quote", fix(host + "a\"b"), ""},
        {"an escaped zero", fix(host + "a%00b"), ""},
        {"a control character", fix(host + "a\tb"), ""},
        {"a notification", notification("1042-A"), notify + "1042-A" + email},
        {"a notification for an incident number of 10,000 digits",
         notification(std::string(10000, '7')), notify + email},
    };
    {
        const working_folder in_working(working);
        // The recorder writes to a file of the working folder, named short: Wine's shell cuts the
        // whole command line at 1,024 characters, and the longest address is to arrive whole.
        const std::wstring recorder = L"\"" + beside_this_program(L"record_link.exe") + L"\" \"";
        std::vector<std::wstring> refused;
        for (std::size_t index = 0; index < std::size(rows); ++index) {
            const auto& row = rows[index];
            SCOPED_TRACE(row.row);
            const std::wstring name = L"o" + std::to_wstring(index);
            const std::wstring recorded = working + L"\\" + name;
            ::DeleteFileW(recorded.c_str());
            shell_handlers handlers;
            for (const wchar_t* scheme : {L"http", L"https"})
                handlers.scheme(scheme, recorder + name + L"\" \"%1\"");
            handlers.file_type(L".html", recorder + name + L"\" \"%1\"");
            frmDiagnosis diagnosis;
            ASSERT_TRUE(fill(diagnosis, row.reply));
            while_shown(
                diagnosis, [&] { diagnosis.show_modal(); },
                [&](HWND window) {
                    click(diagnosis(L"lblAction", 0).handle());
                    leave(window, way::escape);
                });
            if (row.opened.empty())
                refused.push_back(recorded);
            else
                EXPECT_EQ(row.opened, wait_for_file(recorded, 15000));
            ::DeleteFileW(recorded.c_str());
        }
        // The shell has started whatever it was going to start when its call returned; a program
        // that is slow to write its record gets some time all the same.
        ::Sleep(2000);
        for (const std::wstring& recorded : refused) {
            EXPECT_FALSE(file_exists(recorded))
                << testing::PrintToString(recorded) << ": " << file_bytes(recorded);
            ::DeleteFileW(recorded.c_str());
        }
        EXPECT_FALSE(file_exists(started)) << "started: " << file_bytes(started);
    }
    for (const std::wstring& file : {started, marker})
        ::DeleteFileW(file.c_str());
    for (const wchar_t* sub : {L"\\tmp\\bin", L"\\tmp", L"\\c1\\c2", L"\\c1", L""})
        ::RemoveDirectoryW((folder + sub).c_str());
}

// A host whose current folder holds folders named as the schemes, "http:" and "https:" (Unix
// names, as Wine lets a folder be called), with a program wherever the shell, taking an address
// for a path, would find one. Each address reaches the scheme's registered program whole, as
// canonical, none of those programs starts, and a "%name%" in an address is not taken for the
// host's environment variable.
TEST_F(DiagnosisWindows, WebAddressesNeverStartAProgramOfTheCurrentFolder) {
    const std::wstring folder = beside_this_program(L"scheme-folders");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const char* programs[] = {"http:/127.0.0.1/x.exe", "http:/127.0.0.1/a/x.exe",
                              "https:/127.0.0.1/x.exe", "http:/127.0.0.1/fixes/1042.exe"};
    const char* folders[] = {"http:/127.0.0.1/fixes", "http:/127.0.0.1/a",
                             "http:/127.0.0.1",       "http:",
                             "https:/127.0.0.1",      "https:"};
    const auto spelled = [&](const std::string& name) {
        const std::optional<std::wstring> path = unix_spelling(folder, name);
        return path ? *path : std::wstring();
    };
    ASSERT_FALSE(spelled("http:").empty()) << "Wine names no Unix path";
    for (auto it = std::rbegin(folders); it != std::rend(folders); ++it)
        ::CreateDirectoryW(spelled(*it).c_str(), nullptr);
    for (const char* program : programs) {
        ASSERT_TRUE(::CopyFileW(beside_this_program(L"record_start.exe").c_str(),
                                spelled(program).c_str(), FALSE))
            << program;
        ::DeleteFileW(spelled(program + std::string(".started")).c_str());
    }
    ::SetEnvironmentVariableW(L"ADVSECRET", L"leaked-value");
    modMain().ContactEmailAddress = L"ann@example.com";
    const struct {
        const char* target;
        const char* opened;
    } rows[] = {
        {"http://127.0.0.1/x.exe", "http://127.0.0.1/x.exe"},
        {"HTTP://127.0.0.1/a/x.exe", "http://127.0.0.1/a/x.exe"},
        {"https://127.0.0.1/x.exe", "https://127.0.0.1/x.exe"},
        {"http://127.0.0.1/fixes/1042", "http://127.0.0.1/fixes/1042"},
        {"http://127.0.0.1/%ADVSECRET%2F", "http://127.0.0.1/%ADVSECRET%2F"},
        {"https://127.0.0.1/?q=%ADVSECRET%25", "https://127.0.0.1/?q=%ADVSECRET%25"},
    };
    {
        const working_folder in_folder(folder);
        const std::wstring recorder = L"\"" + beside_this_program(L"record_link.exe") + L"\" \"";
        for (std::size_t index = 0; index < std::size(rows); ++index) {
            SCOPED_TRACE(rows[index].target);
            const std::wstring name = L"o" + std::to_wstring(index);
            const std::wstring recorded = folder + L"\\" + name;
            ::DeleteFileW(recorded.c_str());
            shell_handlers handlers;
            for (const wchar_t* scheme : {L"http", L"https"})
                handlers.scheme(scheme, recorder + name + L"\" \"%1\"");
            frmDiagnosis diagnosis;
            ASSERT_TRUE(fill(diagnosis, fix_reply(rows[index].target)));
            while_shown(
                diagnosis, [&] { diagnosis.show_modal(); },
                [&](HWND window) {
                    click(diagnosis(L"lblAction", 0).handle());
                    leave(window, way::escape);
                });
            EXPECT_EQ(rows[index].opened, wait_for_file(recorded, 15000));
            ::DeleteFileW(recorded.c_str());
        }
    }
    ::Sleep(1000); // a program started by mistake gets time to write its record
    for (const char* program : programs) {
        const std::wstring started = spelled(program + std::string(".started"));
        EXPECT_FALSE(file_exists(started)) << program << ": " << file_bytes(started);
        ::DeleteFileW(started.c_str());
        ::DeleteFileW(spelled(program).c_str());
    }
    for (const char* name : folders)
        ::RemoveDirectoryW(spelled(name).c_str());
    ::RemoveDirectoryW(folder.c_str());
    ::SetEnvironmentVariableW(L"ADVSECRET", nullptr);
}

} // namespace
} // namespace tarquel
