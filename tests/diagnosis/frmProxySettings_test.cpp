// The proxy settings dialog under the virtual display: the state it opens in, its options, and
// what OK, Cancel and the close box keep.
#include "diagnosis/frmProxySettings.h"

#include "core/proxy_store.h"
#include "core/settings_keys.h"
#include "diagnosis/frmConnectError.h"
#include "diagnosis/proxy_settings.h"
#include "tests/diagnosis/diagnosis_windows.h"
#include "tests/support/recorded_message_boxes.h"

#include <gtest/gtest.h>

namespace tarquel {
namespace {

using namespace test;

// Each test starts and ends with the dialog's four values deleted, since the choice is kept under
// the current user's key and would otherwise leak from one test into the next.
class ProxySettings : public testing::Test {
  protected:
    // The key is created before clear(), so that deleting and storing values has a key to work on.
    void SetUp() override {
        reset_user_state();
        registry.CreateNewKey(HKEY_CURRENT_USER_ROOT, user_settings_key);
        clear();
    }
    void TearDown() override {
        clear();
        reset_user_state();
    }
    // Also called by the tests between table rows. A further value kept by the dialog has to be
    // added to this list, or it survives from one row into the next.
    void clear() {
        for (const wchar_t* name : {L"CustomSettings", L"UseProxy", L"ProxyServer", L"ProxyPort"})
            registry.DeleteValue(HKEY_CURRENT_USER_ROOT, user_settings_key, name);
    }
    // Flags and the port are written as text too, which lets a row store a port such as "abc" or a
    // flag in the wrong case.
    void store(const wchar_t* name, const std::wstring& value) {
        registry.SetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, name, value, REG_SZ_TYPE);
    }
    // A value that is not there is expected to read as an empty string; the Cancel test relies on
    // this for CustomSettings, which it does not store.
    std::wstring stored(const wchar_t* name) {
        return registry.GetKeyValue(HKEY_CURRENT_USER_ROOT, user_settings_key, name);
    }

    Registry& registry = modMain().registry();
};

// The rows show two separate dependencies: the proxy check box is enabled by the custom option,
// while the server and port boxes with their labels follow the check box. With system settings and
// UseProxy stored, the check box is therefore checked but disabled, and the boxes are enabled. For
// the port, "8080.5" opens as 8080, while a missing value, "abc" and "0" open as 80.
TEST_F(ProxySettings, OpensInTheStateOfTheStoredChoice) {
    const struct {
        const char* row;
        // Names left out of a row stay deleted, so the row also tests their defaults.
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
        // The dialog is loaded before its controls are filled and is not shown here; the checks
        // read the control objects directly, so no second thread is needed.
        dialog.load();
        LoadProxySettings(dialog);
        EXPECT_EQ(row.custom, dialog(L"optSettingsType", 1).checked());
        EXPECT_EQ(!row.custom, dialog(L"optSettingsType", 0).checked());
        EXPECT_EQ(row.use, dialog(L"chkUseProxy").checked());
        EXPECT_EQ(row.use_enabled, dialog(L"chkUseProxy").enabled());
        for (const wchar_t* name : {L"txtServer", L"txtPort", L"Label1", L"Label2"})
            EXPECT_EQ(row.boxes_enabled, dialog(name).enabled()) << testing::PrintToString(name);
        // The blanks around " proxy " must survive: loading does not trim the server name.
        EXPECT_EQ(row.server, dialog(L"txtServer").caption());
        EXPECT_EQ(row.port, dialog(L"txtPort").caption());
        const proxy_choice& choice = modMain().ProxyChoice;
        EXPECT_EQ(row.custom, choice.CustomSettings);
        EXPECT_EQ(row.use, choice.UseProxy);
        // The text in the box and the number in memory must agree, so the expected number is taken
        // from the expected text: L"80" gives 80.
        EXPECT_EQ(std::stoi(row.port), choice.ProxyPort);
        dialog.unload();
    }
}

// Runs ShowProxySettings while `drive` works the dialog.
template <typename Drive> void with_proxy_dialog(Drive&& drive, call_site at = {}) {
    // ShowProxySettings holds the calling thread until the dialog closes, so `drive` runs on a
    // second thread and has to close the dialog itself. `at` defaults to the caller's position,
    // which makes a failure point at the test and not at this helper.
    const testing::ScopedTrace trace(at.file, at.line, "called here");
    std::thread driver([&] {
        // GoogleTest keeps its traces per thread, so the trace set above does not cover failures
        // raised in here.
        const testing::ScopedTrace driver_trace(at.file, at.line, "driven here");
        const HWND window = wait_for_window(L"Proxy Settings", 15000);
        ASSERT_NE(nullptr, window);
        drive(window);
        // A dialog left open would keep ShowProxySettings from returning and the join from being
        // reached. After 15 seconds the failure is recorded and a close command is posted, so that
        // the test can end.
        if (!wait_until_closed(window, 15000)) {
            ADD_FAILURE() << "the proxy dialog is still open";
            ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
    });
    ShowProxySettings();
    driver.join();
}

// OK is clicked twice. The first time the port is three blanks, which must bring up the message
// and leave the dialog open; the second time it is "31-2.8", which is accepted as filled in but
// stored as 80.
TEST_F(ProxySettings, OkStoresTheChoiceAfterTheDetailsAreComplete) {
    // 8080 differs from the default, so the 80 found at the end can come only from the second OK
    // and not from what was stored before.
    store(L"ProxyPort", L"8080");
    // In place before the dialog opens, because the first OK raises a message box while the driver
    // thread is at work.
    answered_message_boxes boxes({});
    // Set on the driver thread and read after with_proxy_dialog has joined it, so no lock is
    // needed.
    bool stayed_open = false;
    std::wstring filtered;
    with_proxy_dialog([&](HWND window) {
        screenshot(window, L"frmProxySettings");
        // The custom option comes first: with nothing stored but a port the dialog opens on system
        // settings, where the proxy check box is disabled.
        click(control_of(window, L"Use these custom settings"));
        click(control_of(window, L"Use a proxy server"));
        const HWND server = box_after(window, L"&Server:");
        const HWND port = box_after(window, L"&Port:");
        ::SendMessageW(server, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"proxy"));
        ::SendMessageW(port, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"   "));
        click(control_of(window, L"OK"));
        ::Sleep(500);
        // Read after the half-second pause, which gives a dialog that wrongly accepts the blanks
        // time to close.
        stayed_open = ::IsWindowVisible(window) != FALSE;
        // The key filter: letters are dropped, digits, "." and "-" kept.
        ::SendMessageW(port, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        // Characters are sent one at a time because the filter acts on typed keys; WM_SETTEXT
        // replaces the whole text past it, which is how the blanks got in above. Of 3 a 1 - Z 2 .
        // 8 and a blank, "31-2.8" remains.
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
    // Exactly one box: the first OK raised it, and the second went through without a question.
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(L"Please supply a proxy server name and port", boxes.shown[0].text);
    EXPECT_EQ(L"Proxy details incomplete", boxes.shown[0].title);
    EXPECT_EQ(static_cast<unsigned>(MB_ICONEXCLAMATION | MB_OK), boxes.shown[0].flags);
    EXPECT_EQ(L"True", stored(L"CustomSettings"));
    EXPECT_EQ(L"True", stored(L"UseProxy"));
    EXPECT_EQ(L"proxy", stored(L"ProxyServer"));
    EXPECT_EQ(L"80", stored(L"ProxyPort")) << "\"31-2.8\" is no whole number: 80, as loading";
    EXPECT_EQ(80, modMain().ProxyChoice.get().ProxyPort);
    EXPECT_EQ(L"proxy", modMain().ProxyChoice.get().ProxyServer);
}

// What the proxy dialog shows of the choice.
struct proxy_view {
    // The order of the members matters: the table below fills them by position, as system, custom,
    // use_checked, use_enabled, boxes_enabled.
    bool system = false, custom = false, use_checked = false, use_enabled = false,
         boxes_enabled = false;
};

proxy_view view_of(HWND window, call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "called here");
    const auto controls = list_controls(window);
    auto state = [&](const wchar_t* text) {
        // A missing control is reported as a failure and replaced by a blank control_info, so the
        // remaining fields can still be read without following a null pointer.
        const control_info* found = find_control(controls, text);
        EXPECT_NE(nullptr, found) << testing::PrintToString(text);
        return found ? *found : control_info{};
    };
    proxy_view view;
    view.system = state(L"Use system settings").checked;
    view.custom = state(L"Use these custom settings").checked;
    view.use_checked = state(L"Use a proxy server").checked;
    view.use_enabled = state(L"Use a proxy server").enabled;
    // The server box stands for the port box and both labels; the first test checks that the four
    // are enabled together.
    view.boxes_enabled = ::IsWindowEnabled(box_after(window, L"&Server:")) != FALSE;
    return view;
}

// One step of the user's: a click on an option, or an arrow key that moves to it from the option
// that has the focus.
struct option_step {
    // The option that is to be selected after the step, not the one the arrow key starts from.
    const wchar_t* option;
    // 0 means a mouse click on the option.
    WORD arrow = 0;
};

// Takes `step` with the mouse or the keyboard and waits until the window has handled it; false
// when its option did not become the selected one.
bool take(HWND window, const option_step& step) {
    const HWND control = control_of(window, step.option);
    // An arrow key is not aimed at `control`: it acts on whatever has the focus, so such a step
    // relies on the step before it having left the focus on the neighbouring option.
    if (step.arrow)
        press_key(step.arrow);
    else
        mouse_click(control);
    // Running out of the five seconds is not reported here; the last line reads the state once
    // more and returns false.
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
        // Going from custom to system disables the proxy check box but does not clear it. With a
        // stored proxy the view is therefore {true, false, true, false, true}, and OK still stores
        // UseProxy as "True" along with the server and port.
        proxy_view shown;
        const wchar_t* stored_custom;
        const wchar_t* stored_use;
        const wchar_t* stored_server;
        // "80" also where nothing was stored before: OK writes the default port that the dialog
        // shows.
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
                // Read before OK is clicked, as the controls can't be queried once the window has
                // gone.
                seen = view_of(proxy);
                mouse_click(control_of(proxy, L"OK"));
                // Waits for the inner dialog to go before Cancel is clicked in the one beneath it.
                proxy_closed = wait_until_closed(proxy, 15000);
                // Cancel ends show_modal() and sets Cancelled. It does not take back the proxy
                // choice, which OK has already stored.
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
        EXPECT_EQ(row.shown.custom, modMain().ProxyChoice.get().CustomSettings);
        EXPECT_TRUE(connect.Cancelled);
    }
}

// Both the option and the server name are changed before leaving, so a wrongly saved choice would
// show as "True" or "new", in the registry or in memory.
TEST_F(ProxySettings, CancelAndTheCloseBoxKeepTheRegistry) {
    for (const way out : {way::escape, way::close_box}) {
        SCOPED_TRACE(out == way::escape ? "Cancel" : "close box");
        store(L"ProxyServer", L"old");
        store(L"ProxyPort", L"3128");
        with_proxy_dialog([&](HWND window) {
            click(control_of(window, L"Use these custom settings"));
            ::SendMessageW(box_after(window, L"&Server:"), WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(L"new"));
            // The `escape` case clicks the Cancel button; the close box goes through leave().
            if (out == way::escape)
                click(control_of(window, L"Cancel"));
            else
                leave(window, out);
        });
        EXPECT_EQ(L"old", stored(L"ProxyServer"));
        EXPECT_EQ(L"", stored(L"CustomSettings"));
        EXPECT_EQ(L"old", modMain().ProxyChoice.get().ProxyServer)
            << "the values loaded on opening";
        EXPECT_EQ(3128, modMain().ProxyChoice.get().ProxyPort);
        EXPECT_FALSE(modMain().ProxyChoice.get().CustomSettings);
    }
}

// ---- the main dialog's diagnosis loop and the connection-error dialog ------------------

} // namespace
} // namespace tarquel
