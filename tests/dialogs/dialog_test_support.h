#pragma once
// Shared pieces of the dialog tests: an application's settings key, a typical error, and a
// driver thread that works the real windows while this thread runs the modal display.
#include "core/error_record.h"
#include "core/modMain.h"
#include "dialogs/frmError.h"
#include "tests/support/call_site.h"
#include "tests/support/files.h"
#include "tests/support/ui_driver.h"
#include "winservices/form.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

namespace tarquel::test {

inline constexpr wchar_t test_settings_key[] = L"Software\\Tarquel\\ErrorHandling\\DialogTests";

// The application's settings under HKEY_LOCAL_MACHINE for the length of a test, in `key` (the
// project "DialogTests" unless a test that runs beside the others needs a key of its own).
class application_settings {
  public:
    application_settings(
        std::initializer_list<std::pair<const std::wstring, std::wstring>> values = {},
        std::wstring key = test_settings_key)
        : application_settings(std::map<std::wstring, std::wstring>(values), std::move(key)) {}
    explicit application_settings(const std::map<std::wstring, std::wstring>& values,
                                  std::wstring key = test_settings_key)
        : key_(std::move(key)) {
        Registry& registry = modMain().registry();
        registry.CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key_);
        for (const auto& [name, value] : values)
            registry.SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key_, name, value, REG_SZ_TYPE);
    }
    application_settings(const application_settings&) = delete;
    application_settings& operator=(const application_settings&) = delete;
    ~application_settings() { modMain().registry().DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key_); }

  private:
    std::wstring key_;
};

// Project Orders, version 1.2.0, modPrint.PrintAll line 120, error 11, shown as Order Entry.
inline ErrorRecord typical_error() {
    ErrorRecord error;
    error.RootKey = test_settings_key;
    error.ManufacturerName = L"Acme Software";
    error.ProjectName = L"Orders";
    error.Description = L"Division by zero";
    error.Version = L"1.2.0";
    error.Module = L"modPrint";
    error.Routine = L"PrintAll";
    error.LineNumber = 120;
    error.ErrorNumber = 11;
    error.pDisplayName = L"Order Entry";
    return error;
}
// Its signature, as the stored diagnosis and the site name it.
inline constexpr wchar_t typical_error_signature[] = L"Orders_1.2.0_modPrint_PrintAll_120_11";

// Runs `show` (a modal display of `form`) on this thread while `drive` works its window from a
// second thread. Whatever the driver leaves open is closed, so that a failing test ends.
template <typename Show, typename Drive>
void while_shown(ui::form& form, Show&& show, Drive&& drive, call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "shown here");
    std::thread driver([&] {
        const testing::ScopedTrace driver_trace(at.file, at.line, "driven here");
        const ULONGLONG deadline = ::GetTickCount64() + 15000;
        while (!(form.hwnd() && ::IsWindowVisible(form.hwnd())) && ::GetTickCount64() < deadline)
            ::Sleep(20);
        const HWND window = form.hwnd();
        if (!window || !::IsWindowVisible(window)) {
            ADD_FAILURE() << "the window was not shown";
            return;
        }
        drive(window);
        if (!wait_until_closed(window, 15000)) {
            ADD_FAILURE() << "the window is still open";
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
    });
    show();
    driver.join();
}

// The control of `window` (or of any window) that shows `text`, waiting a little for it.
inline control_info control_with_text(HWND window, const std::wstring& text, call_site at = {}) {
    const auto controls = list_controls(window);
    if (const control_info* found = find_control(controls, text))
        return *found;
    ADD_FAILURE_AT(at.file, at.line) << "no control shows " << testing::PrintToString(text);
    return control_info{nullptr, 0, L"", L"", false, false, false};
}

// Opens the nested dialog titled `title` by clicking `opener`, hands it to `inspect`, and closes
// the main dialog afterwards.
template <typename Inspect>
void open_from_main_dialog(ErrorRecord& error, const std::wstring& opener,
                           const std::wstring& title, Inspect inspect, call_site at = {}) {
    const testing::ScopedTrace trace(at.file, at.line, "called here");
    frmError dialog;
    dialog.Error = &error;
    dialog.load();
    dialog.Initialize();
    while_shown(
        dialog, [&] { dialog.show_modal(); },
        [&](HWND window) {
            click(control_with_text(window, opener).handle);
            const HWND nested = wait_for_window(title, 15000);
            if (nested) {
                EXPECT_FALSE(::IsWindowEnabled(window)) << "the main dialog is not blocked";
                inspect(nested);
                EXPECT_TRUE(wait_until_closed(nested, 15000));
            } else {
                ADD_FAILURE() << "the nested dialog did not open";
            }
            ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
}

// Saves a screenshot of `window` as build/.../tests/screenshots/NAME.png.
inline void screenshot(HWND window, const std::wstring& name, call_site at = {}) {
    const std::wstring folder = beside_this_program(L"screenshots");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(300); // lets the window's thread finish painting before the screen is read
    EXPECT_TRUE(save_screenshot(window, folder + L"\\" + name + L".png"))
        << "the screenshot taken at " << at.file << ":" << at.line;
}

} // namespace tarquel::test
