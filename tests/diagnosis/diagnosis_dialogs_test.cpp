// The diagnosis, proxy and connection-error windows under the virtual display, worked by the UI
// driver from a second thread while this one runs their modal display.
#include "core/proxy_store.h"
#include "core/settings_keys.h"
#include "diagnosis/frmConnectError.h"
#include "diagnosis/frmDiagnosis.h"
#include "diagnosis/proxy_settings.h"
#include "dialogs/frmError.h"
#include "tests/diagnosis/diagnosis_test_support.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/shell_handler.h"
#include "transport/web_address.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

enum class way { enter, escape, close_box };

void leave(HWND window, way out) {
    switch (out) {
    case way::enter:
        ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
        break;
    case way::escape:
        ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
        break;
    case way::close_box:
        ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
}

// The shown text of every visible control of `window`.
std::vector<std::wstring> shown_texts(HWND window) {
    std::vector<std::wstring> texts;
    for (const control_info& item : list_controls(window))
        if (item.visible && !item.text.empty())
            texts.push_back(item.text);
    return texts;
}

bool shows(const std::vector<std::wstring>& texts, const std::wstring& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Waits for the file a test handler writes, and returns what it says.
std::string wait_for_file(const std::wstring& path, DWORD timeout_ms) {
    const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
    while (!file_exists(path) && ::GetTickCount64() < deadline)
        ::Sleep(50);
    return file_bytes(path);
}

class DiagnosisWindows : public testing::Test {
  protected:
    void SetUp() override {
        reset_user_state();
        error.NotificationURL = L"http://site.example/notify";
        stored = fresh_stored_file(typical_error_signature);
    }
    void TearDown() override {
        ::DeleteFileW(stored.c_str());
        reset_user_state();
        modMain().DiagnosisSession.reset();
    }

    // A diagnosis window filled from `reply` as the stored diagnosis of today; the caller asserts
    // that it was.
    [[nodiscard]] testing::AssertionResult fill(frmDiagnosis& diagnosis, const std::string& reply) {
        if (const testing::AssertionResult stored_now = store_diagnosis(stored, reply, 0);
            !stored_now)
            return stored_now;
        error.Diagnosis = wide(reply);
        diagnosis.load();
        if (!diagnosis.Diagnose(error, stored))
            return testing::AssertionFailure() << "the stored diagnosis is not shown";
        return testing::AssertionSuccess();
    }

    application_settings settings{{L"OfferRetry", L"True"}};
    ErrorRecord error = typical_error();
    std::wstring stored;
};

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
    // Targets the site could send that are neither: none is handed to the shell.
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

    auto fix = [](const std::string& target) {
        return reply_lines(
            {"isfixavailable:True", ("fixurl:" + target).c_str(), "end error response -->"});
    };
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
    struct working_folder {
        explicit working_folder(const std::wstring& path) {
            ::GetCurrentDirectoryW(MAX_PATH, previous);
            ::SetCurrentDirectoryW(path.c_str());
        }
        ~working_folder() { ::SetCurrentDirectoryW(previous); }
        wchar_t previous[MAX_PATH] = {};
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

// ---- proxy settings ---------------------------------------------------------------------

class ProxySettings : public testing::Test {
  protected:
    void SetUp() override {
        reset_user_state();
        registry.CreateNewKey(HKEY_CURRENT_USER_ROOT, user_settings_key);
        clear();
    }
    void TearDown() override {
        clear();
        reset_user_state();
    }
    void clear() {
        for (const wchar_t* name : {L"CustomSettings", L"UseProxy", L"ProxyServer", L"ProxyPort"})
            registry.DeleteValue(HKEY_CURRENT_USER_ROOT, user_settings_key, name);
    }
    void store(const wchar_t* name, const std::wstring& value) {
        registry.SetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, name, value, REG_SZ_TYPE);
    }
    std::wstring stored(const wchar_t* name) {
        return registry.GetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, name);
    }

    Registry& registry = modMain().registry();
};

TEST_F(ProxySettings, OpensInTheStateOfTheStoredChoice) {
    const struct {
        const char* row;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> values;
        bool custom, use, use_enabled, boxes_enabled;
        const wchar_t* server;
        const wchar_t* port;
    } rows[] = {
        {"nothing stored", {}, false, false, false, false, L"", L"80"},
        {"system settings, proxy",
         {{L"UseProxy", L"True"}, {L"ProxyPort", L"8080.5"}},
         false,
         true,
         false,
         true,
         L"",
         L"8080"},
        {"custom, direct",
         {{L"CustomSettings", L"True"}, {L"ProxyPort", L"abc"}},
         true,
         false,
         true,
         false,
         L"",
         L"80"},
        {"custom, proxy",
         {{L"CustomSettings", L"True"},
          {L"UseProxy", L"True"},
          {L"ProxyServer", L" proxy "},
          {L"ProxyPort", L"3128"}},
         true,
         true,
         true,
         true,
         L" proxy ",
         L"3128"},
        {"true in lower case is not true",
         {{L"CustomSettings", L"true"}, {L"ProxyPort", L"0"}},
         false,
         false,
         false,
         false,
         L"",
         L"80"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        clear();
        for (const auto& [name, value] : row.values)
            store(name, value);
        frmProxySettings dialog;
        dialog.load();
        LoadProxySettings(dialog);
        EXPECT_EQ(row.custom, dialog(L"optSettingsType", 1).checked());
        EXPECT_EQ(!row.custom, dialog(L"optSettingsType", 0).checked());
        EXPECT_EQ(row.use, dialog(L"chkUseProxy").checked());
        EXPECT_EQ(row.use_enabled, dialog(L"chkUseProxy").enabled());
        for (const wchar_t* name : {L"txtServer", L"txtPort", L"Label1", L"Label2"})
            EXPECT_EQ(row.boxes_enabled, dialog(name).enabled()) << testing::PrintToString(name);
        EXPECT_EQ(row.server, dialog(L"txtServer").caption());
        EXPECT_EQ(row.port, dialog(L"txtPort").caption());
        const proxy_choice& choice = modMain().ProxyChoice;
        EXPECT_EQ(row.custom, choice.CustomSettings);
        EXPECT_EQ(row.use, choice.UseProxy);
        EXPECT_EQ(std::stoi(row.port), choice.ProxyPort);
        dialog.unload();
    }
}

// Runs ShowProxySettings while `drive` works the dialog.
template <typename Drive> void with_proxy_dialog(Drive&& drive, call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "called here");
    std::thread driver([&] {
        const testing::ScopedTrace driver_trace(at.file, at.line, "driven here");
        const HWND window = wait_for_window(L"Proxy Settings", 15000);
        ASSERT_NE(nullptr, window);
        drive(window);
        if (!wait_until_closed(window, 15000)) {
            ADD_FAILURE() << "the proxy dialog is still open";
            ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
    });
    ShowProxySettings();
    driver.join();
}

HWND control_of(HWND window, const std::wstring& text, call_site at = {}) {
    return control_with_text(window, text, at).handle;
}

// The text box after the label `label` (the boxes have no text of their own to find them by).
HWND box_after(HWND window, const std::wstring& label, call_site at = {}) {
    const auto controls = list_controls(window);
    for (std::size_t i = 0; i + 1 < controls.size(); ++i)
        if (controls[i].text == label)
            for (std::size_t k = i + 1; k < controls.size(); ++k)
                if (controls[k].class_name == L"Edit")
                    return controls[k].handle;
    ADD_FAILURE_AT(at.file, at.line) << "no text box after the label";
    return nullptr;
}

TEST_F(ProxySettings, OkStoresTheChoiceAfterTheDetailsAreComplete) {
    store(L"ProxyPort", L"8080");
    answered_message_boxes boxes({});
    bool stayed_open = false;
    std::wstring filtered;
    with_proxy_dialog([&](HWND window) {
        screenshot(window, L"frmProxySettings");
        click(control_of(window, L"Use these custom settings"));
        click(control_of(window, L"Use a proxy server"));
        const HWND server = box_after(window, L"&Server:");
        const HWND port = box_after(window, L"&Port:");
        ::SendMessageW(server, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"proxy"));
        ::SendMessageW(port, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"   "));
        click(control_of(window, L"OK"));
        ::Sleep(500);
        stayed_open = ::IsWindowVisible(window) != FALSE;
        // The key filter: letters are dropped, digits, "." and "-" kept.
        ::SendMessageW(port, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        for (const wchar_t key : {L'3', L'a', L'1', L'-', L'Z', L'2', L'.', L'8', L' '})
            ::SendMessageW(port, WM_CHAR, key, 0);
        wchar_t typed[32] = {};
        ::GetWindowTextW(port, typed, 32);
        filtered = typed;
        screenshot(window, L"frmProxySettings-custom");
        click(control_of(window, L"OK"));
    });
    EXPECT_TRUE(stayed_open) << "blanks only count as an empty port";
    EXPECT_EQ(L"31-2.8", filtered) << "letters and blanks typed are dropped";
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(L"Please supply a proxy server name and port", boxes.shown[0].text);
    EXPECT_EQ(L"Proxy details incomplete", boxes.shown[0].title);
    EXPECT_EQ(static_cast<unsigned>(MB_ICONEXCLAMATION | MB_OK), boxes.shown[0].flags);
    EXPECT_EQ(L"True", stored(L"CustomSettings"));
    EXPECT_EQ(L"True", stored(L"UseProxy"));
    EXPECT_EQ(L"proxy", stored(L"ProxyServer"));
    EXPECT_EQ(L"80", stored(L"ProxyPort")) << "\"31-2.8\" is no whole number: 80, as loading";
    EXPECT_EQ(80, modMain().ProxyChoice.ProxyPort);
    EXPECT_EQ(L"proxy", modMain().ProxyChoice.ProxyServer);
}

// What the proxy dialog shows of the choice.
struct proxy_view {
    bool system = false, custom = false, use_checked = false, use_enabled = false,
         boxes_enabled = false;
};

proxy_view view_of(HWND window, call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "called here");
    const auto controls = list_controls(window);
    auto state = [&](const wchar_t* text) {
        const control_info* found = find_control(controls, text);
        EXPECT_NE(nullptr, found) << testing::PrintToString(text);
        return found ? *found : control_info{};
    };
    proxy_view view;
    view.system = state(L"Use system settings").checked;
    view.custom = state(L"Use these custom settings").checked;
    view.use_checked = state(L"Use a proxy server").checked;
    view.use_enabled = state(L"Use a proxy server").enabled;
    view.boxes_enabled = ::IsWindowEnabled(box_after(window, L"&Server:")) != FALSE;
    return view;
}

// One step of the user's: a click on an option, or an arrow key that moves to it from the option
// that has the focus.
struct option_step {
    const wchar_t* option;
    WORD arrow = 0;
};

// Takes `step` with the mouse or the keyboard and waits until the window has handled it; false
// when its option did not become the selected one.
bool take(HWND window, const option_step& step) {
    const HWND control = control_of(window, step.option);
    if (step.arrow)
        press_key(step.arrow);
    else
        mouse_click(control);
    const ULONGLONG deadline = ::GetTickCount64() + 5000;
    while (::SendMessageW(control, BM_GETCHECK, 0, 0) != BST_CHECKED &&
           ::GetTickCount64() < deadline)
        ::Sleep(20);
    // Handled after the click's own handlers have run.
    ::SendMessageW(::GetParent(control), WM_NULL, 0, 0);
    return ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The proxy dialog as the user meets it, from Proxy... of the connection-error dialog, worked
// with the mouse and the arrow keys: exactly one option is selected whatever was chosen or
// stored before, and OK stores the option shown.
TEST_F(ProxySettings, TheOptionsExcludeEachOtherAndOkStoresTheOneShown) {
    const wchar_t* const system = L"Use system settings";
    const wchar_t* const custom = L"Use these custom settings";
    const struct {
        const char* row;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> before;
        std::vector<option_step> steps;
        proxy_view shown;
        const wchar_t* stored_custom;
        const wchar_t* stored_use;
        const wchar_t* stored_server;
        const wchar_t* stored_port;
    } rows[] = {
        {"custom, then system",
         {},
         {{custom}, {system}},
         {true, false, false, false, false},
         L"False",
         L"False",
         L"",
         L"80"},
        {"system, then custom",
         {},
         {{system}, {custom}},
         {false, true, false, true, false},
         L"True",
         L"False",
         L"",
         L"80"},
        {"a stored custom choice with a proxy, then system",
         {{L"CustomSettings", L"True"},
          {L"UseProxy", L"True"},
          {L"ProxyServer", L"proxy"},
          {L"ProxyPort", L"3128"}},
         {{system}},
         {true, false, true, false, true},
         L"False",
         L"True",
         L"proxy",
         L"3128"},
        {"system, then the down arrow to custom and the up arrow back",
         {},
         {{system}, {custom, VK_DOWN}, {system, VK_UP}},
         {true, false, false, false, false},
         L"False",
         L"False",
         L"",
         L"80"},
        {"custom, system and custom again",
         {},
         {{custom}, {system}, {custom}},
         {false, true, false, true, false},
         L"True",
         L"False",
         L"",
         L"80"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        clear();
        for (const auto& [name, value] : row.before)
            store(name, value);
        frmConnectError connect;
        connect.load();
        connect.MessageText(L"The server name could not be resolved.");
        proxy_view seen;
        bool proxy_closed = false;
        while_shown(
            connect, [&] { connect.show_modal(); },
            [&](HWND window) {
                mouse_click(control_of(window, L"Proxy..."));
                const HWND proxy = wait_for_window(L"Proxy Settings", 15000);
                ASSERT_NE(nullptr, proxy);
                for (const option_step& step : row.steps)
                    EXPECT_TRUE(take(proxy, step)) << testing::PrintToString(step.option);
                seen = view_of(proxy);
                mouse_click(control_of(proxy, L"OK"));
                proxy_closed = wait_until_closed(proxy, 15000);
                click(control_of(window, L"Cancel"));
            });
        EXPECT_TRUE(proxy_closed) << "OK is accepted";
        EXPECT_EQ(row.shown.system, seen.system);
        EXPECT_EQ(row.shown.custom, seen.custom);
        EXPECT_EQ(row.shown.use_checked, seen.use_checked);
        EXPECT_EQ(row.shown.use_enabled, seen.use_enabled);
        EXPECT_EQ(row.shown.boxes_enabled, seen.boxes_enabled);
        EXPECT_EQ(row.stored_custom, stored(L"CustomSettings"));
        EXPECT_EQ(row.stored_use, stored(L"UseProxy"));
        EXPECT_EQ(row.stored_server, stored(L"ProxyServer"));
        EXPECT_EQ(row.stored_port, stored(L"ProxyPort"));
        EXPECT_EQ(row.shown.custom, modMain().ProxyChoice.CustomSettings);
        EXPECT_TRUE(connect.Cancelled);
    }
}

TEST_F(ProxySettings, CancelAndTheCloseBoxKeepTheRegistry) {
    for (const way out : {way::escape, way::close_box}) {
        SCOPED_TRACE(out == way::escape ? "Cancel" : "close box");
        store(L"ProxyServer", L"old");
        store(L"ProxyPort", L"3128");
        with_proxy_dialog([&](HWND window) {
            click(control_of(window, L"Use these custom settings"));
            ::SendMessageW(box_after(window, L"&Server:"), WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(L"new"));
            if (out == way::escape)
                click(control_of(window, L"Cancel"));
            else
                leave(window, out);
        });
        EXPECT_EQ(L"old", stored(L"ProxyServer"));
        EXPECT_EQ(L"", stored(L"CustomSettings"));
        EXPECT_EQ(L"old", modMain().ProxyChoice.ProxyServer) << "the values loaded on opening";
        EXPECT_EQ(3128, modMain().ProxyChoice.ProxyPort);
        EXPECT_FALSE(modMain().ProxyChoice.CustomSettings);
    }
}

// ---- the main dialog's diagnosis loop and the connection-error dialog ------------------

class DiagnosisLoop : public DiagnosisWindows {
  protected:
    void SetUp() override {
        DiagnosisWindows::SetUp();
        prepare_session();
        error.ManufacturerName = L"Acme Software";
        dialog.Error = &error;
        dialog.load();
        dialog.AlreadyReported(true);
        dialog.Initialize();
    }

    // Refresh in the main dialog, then `drive` the windows that follow.
    template <typename Drive> void refresh(Drive&& drive) {
        while_shown(
            dialog, [&] { dialog.show_modal(); },
            [&](HWND window) {
                click(control_with_text(window, L"Refresh").handle);
                drive(window);
            });
    }

    local_http_server server;
    frmError dialog;
};

TEST_F(DiagnosisLoop, RetryAfterAFailureThenTheDiagnosisAndItsAction) {
    server.script(L"loop", "status: 503\n", "", 1);
    server.script(L"loop", "", example_reply());
    error.WebHelpURL = server.url(L"diagnose?script=loop");
    answered_message_boxes boxes({{L"Retry?", IDNO}});
    std::vector<std::wstring> failure;
    refresh([&](HWND) {
        const HWND connect = wait_for_window(L"Internet connection error", 15000);
        ASSERT_NE(nullptr, connect);
        failure = shown_texts(connect);
        screenshot(connect, L"frmConnectError");
        click(control_of(connect, L"Retry"));
        const HWND diagnosis = wait_for_window(L"Error Diagnosis", 15000);
        ASSERT_NE(nullptr, diagnosis);
        leave(diagnosis, way::close_box);
    });
    EXPECT_TRUE(shows(failure, L"503 Service Unavailable"));
    EXPECT_TRUE(shows(failure, L"&Proxy..."));
    EXPECT_TRUE(dialog.pDiagnosisSent);
    EXPECT_FALSE(dialog.loaded()) << "a new diagnosis closes the main dialog";
    ASSERT_EQ(1u, boxes.shown.size()) << "only the retry question";
    EXPECT_EQ(L"Retry?", boxes.shown[0].title);
    EXPECT_EQ(L"", error.Action) << "the reply's Retry, declined";
    EXPECT_EQ(example_reply() + "\r\n", file_bytes(stored));
}

TEST_F(DiagnosisLoop, CancelAsksWhetherToSendMailAndTheCloseBoxRetries) {
    server.script(L"incomplete", "", reply_lines({"incidentid:1"}));
    error.WebHelpURL = server.url(L"diagnose?script=incomplete");
    answered_message_boxes boxes({{L"Send mail", IDNO}, {L"Cancel", IDYES}});
    const std::size_t before = server.request_count();
    std::vector<std::wstring> failure;
    bool main_open = false;
    refresh([&](HWND window) {
        HWND connect = wait_for_window(L"Internet connection error", 15000);
        ASSERT_NE(nullptr, connect);
        failure = shown_texts(connect);
        leave(connect, way::close_box);
        EXPECT_TRUE(wait_until_closed(connect, 15000));
        connect = wait_for_window(L"Internet connection error", 15000);
        ASSERT_NE(nullptr, connect) << "the close box tried again";
        leave(connect, way::escape);
        EXPECT_TRUE(wait_until_closed(connect, 15000));
        ::Sleep(300);
        main_open = ::IsWindowVisible(window) != FALSE;
        click(control_with_text(window, L"Close").handle);
    });
    EXPECT_TRUE(shows(
        failure,
        L"An error occured contacting the support web site for diagnosis information.  Please "
        L"check "
        L"your internet and proxy settings and if you need to connect manually please do so now."));
    EXPECT_EQ(before + 2, server.request_count());
    EXPECT_TRUE(main_open) << "a failed diagnosis never closes the main dialog";
    ASSERT_LE(1u, boxes.shown.size());
    EXPECT_EQ(L"Send mail", boxes.shown[0].title);
    EXPECT_EQ(L"Unable to automatically diagnose this error.\r\rWould you like send email this "
              L"diagnosis to Acme Software?",
              boxes.shown[0].text);
    EXPECT_EQ(static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION), boxes.shown[0].flags);
}

TEST_F(DiagnosisLoop, AProxyChosenBetweenAttemptsCarriesTheRetry) {
    server.script(L"proxied", "", example_reply());
    error.WebHelpURL = L"http://diagnosis.invalid/diagnose?script=proxied";
    answered_message_boxes boxes({{L"Retry?", IDYES}});
    const std::size_t before = server.request_count();
    std::vector<std::wstring> failure;
    refresh([&](HWND) {
        const HWND connect = wait_for_window(L"Internet connection error", 15000);
        ASSERT_NE(nullptr, connect);
        failure = shown_texts(connect);
        click(control_of(connect, L"Proxy..."));
        const HWND proxy = wait_for_window(L"Proxy Settings", 15000);
        ASSERT_NE(nullptr, proxy);
        click(control_of(proxy, L"Use these custom settings"));
        click(control_of(proxy, L"Use a proxy server"));
        ::SendMessageW(box_after(proxy, L"&Server:"), WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(L"127.0.0.1"));
        ::SendMessageW(box_after(proxy, L"&Port:"), WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(server.port().c_str()));
        click(control_of(proxy, L"OK"));
        EXPECT_TRUE(wait_until_closed(proxy, 15000));
        EXPECT_TRUE(::IsWindowVisible(connect)) << "waits for Retry or Cancel";
        click(control_of(connect, L"Retry"));
        const HWND diagnosis = wait_for_window(L"Error Diagnosis", 15000);
        ASSERT_NE(nullptr, diagnosis);
        leave(diagnosis, way::enter);
    });
    EXPECT_TRUE(shows(failure, L"The server name could not be resolved."));
    const std::string request = server.only_request_since(before);
    EXPECT_EQ("POST http://diagnosis.invalid:80/diagnose?script=proxied HTTP/1.0",
              request_line(request));
    EXPECT_NE(std::string::npos, request_body(request).find("&ProxyPort=%30&UseProxy=False&"))
        << "the items keep the first attempt's values";
    EXPECT_EQ(L"Retry", error.Action) << "the reply's action, and Yes to the retry question";
    EXPECT_EQ(L"True", modMain().registry().GetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key,
                                                        L"CustomSettings"));
    store_proxy_choice({});
}

} // namespace
} // namespace tarquel
