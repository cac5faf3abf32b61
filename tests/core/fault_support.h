#pragma once
// Shared pieces of the fault suite: an application's settings key in the real registry, an Error
// object made through the library's COM surface, a watch for windows that nobody should see, and
// a driver that closes the error dialog as a user would.
#include "TarquelErrorLibrary_h.h"
#include "core/modMain.h"
#include "library/error_object.h"
#include "tests/support/call_site.h"
#include "tests/support/clipboard_text.h"
#include "tests/support/conversions.h"
#include "tests/support/error_properties.h"
#include "tests/support/files.h"
#include "tests/support/ui_driver.h"
#include "winservices/unique_handle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarquel::test {

// One application's settings and one error of it, handled through a new Error object per call.
class faulty_application {
  public:
    explicit faulty_application(std::wstring project) : project_(std::move(project)) {
        registry().CreateNewKey(HKEY_LOCAL_MACHINE_ROOT, key());
    }
    faulty_application(const faulty_application&) = delete;
    faulty_application& operator=(const faulty_application&) = delete;
    ~faulty_application() { registry().DeleteKey(HKEY_LOCAL_MACHINE_ROOT, key()); }

    std::wstring key() const { return L"Software\\Tarquel\\ErrorHandling\\" + project_; }
    void setting(const std::wstring& name, const std::wstring& value) {
        registry().SetKeyValue(HKEY_LOCAL_MACHINE_ROOT, key(), name, value, REG_SZ_TYPE);
    }
    void remove(const std::wstring& name) {
        registry().DeleteValue(HKEY_LOCAL_MACHINE_ROOT, key(), name);
    }
    // A value of any type, written as the bytes given (through the ANSI entry, as the library
    // reads them); the caller asserts that it was written.
    [[nodiscard]] testing::AssertionResult raw_setting(const std::string& name, DWORD type,
                                                       const std::string& bytes) {
        unique_hkey opened;
        if (const LSTATUS status =
                ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key().c_str(), 0, KEY_SET_VALUE, opened.put());
            status != ERROR_SUCCESS)
            return testing::AssertionFailure() << "the settings key opens with " << status;
        if (const LSTATUS status = ::RegSetValueExA(opened.get(), name.c_str(), 0, type,
                                                    reinterpret_cast<const BYTE*>(bytes.data()),
                                                    static_cast<DWORD>(bytes.size()));
            status != ERROR_SUCCESS)
            return testing::AssertionFailure() << name << " is written with " << status;
        return testing::AssertionSuccess();
    }

    // Handles error 11 of modPrint.PrintAll line 120; the object stays for reading.
    HRESULT handle(long number = 11) {
        error = nullptr;
        if (FAILED(create_error_object(IID__Error, error.put_void())))
            return E_FAIL;
        const unique_bstr name(::SysAllocString(project_.c_str()));
        const unique_bstr module(::SysAllocString(L"modPrint"));
        const unique_bstr routine(::SysAllocString(L"PrintAll"));
        const unique_bstr text(::SysAllocString(L"Division by zero"));
        const unique_bstr variables(::SysAllocString(L"x = 1"));
        const unique_bstr version(::SysAllocString(L"1.2.0"));
        return error->ErrorHandlerEx(number, name.get(), module.get(), routine.get(), text.get(),
                                     120, variables.get(), version.get(), 0);
    }
    std::wstring read(HRESULT (STDMETHODCALLTYPE _Error::*getter)(BSTR*), call_site at = {}) {
        return property_text(error.get(), getter, at);
    }

    com_ptr<_Error> error;

  private:
    static Registry& registry() { return modMain().registry(); }
    std::wstring project_;
};

// Notes every visible top-level window of this process while it lives.
class window_watch {
  public:
    window_watch()
        : watcher_([this] {
              while (!stop_) {
                  ::EnumWindows(note, reinterpret_cast<LPARAM>(this));
                  ::Sleep(20);
              }
          }) {}
    window_watch(const window_watch&) = delete;
    window_watch& operator=(const window_watch&) = delete;
    ~window_watch() { stop(); }

    void stop() {
        stop_ = true;
        if (watcher_.joinable())
            watcher_.join();
    }
    std::vector<std::wstring> seen() {
        stop();
        return seen_;
    }

  private:
    static BOOL CALLBACK note(HWND window, LPARAM context) noexcept {
        auto* self = reinterpret_cast<window_watch*>(context);
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window)) {
            wchar_t title[256] = {};
            ::GetWindowTextW(window, title, 256);
            try {
                const std::lock_guard<std::mutex> lock(self->mutex_);
                if (std::find(self->seen_.begin(), self->seen_.end(), title) == self->seen_.end())
                    self->seen_.emplace_back(title);
            } catch (...) {
                return FALSE; // out of memory: the test fails on what it has
            }
        }
        return TRUE;
    }

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::wstring> seen_;
    std::thread watcher_;
};

inline constexpr wchar_t error_dialog_title[] = L"Unexpected Error";

inline BOOL CALLBACK collect_error_dialog(HWND window, LPARAM context) noexcept {
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    if (::IsWindowVisible(window) && std::wstring(title) == error_dialog_title) {
        try {
            reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
        } catch (...) {
            return FALSE; // out of memory: the dialogs found so far are the answer
        }
    }
    return TRUE;
}

inline std::vector<HWND> error_dialogs() {
    std::vector<HWND> found;
    ::EnumWindows(collect_error_dialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

inline int error_dialog_count() { return static_cast<int>(error_dialogs().size()); }

// The error dialog that takes input now: the newest, as a modal dialog disables those before it.
inline HWND enabled_error_dialog() {
    for (const HWND window : error_dialogs())
        if (::IsWindowEnabled(window))
            return window;
    return nullptr;
}

// Closes `count` error dialogs as they appear, the newest first, as a user would; the first
// only once `ready` holds.
inline std::thread close_error_dialogs(
    int count, std::function<bool()> ready = [] { return true; }, call_site at = {}) {
    return std::thread([count, ready, at] {
        const testing::ScopedTrace trace(at.file, at.line, "the dialogs closed from here");
        const ULONGLONG until = ::GetTickCount64() + 30000;
        while (!ready() && ::GetTickCount64() < until)
            ::Sleep(50);
        for (int closed = 0; closed < count; ++closed) {
            const ULONGLONG deadline = ::GetTickCount64() + 30000;
            HWND window = nullptr;
            while (!(window = enabled_error_dialog()) && ::GetTickCount64() < deadline)
                ::Sleep(50);
            if (!window) {
                ADD_FAILURE() << "error dialog " << closed + 1 << " did not appear";
                return;
            }
            if (!press_button(window, L"Don't Send"))
                ADD_FAILURE() << "no Don't Send button";
            if (!wait_until_closed(window, 15000)) {
                ADD_FAILURE() << "the error dialog is still open";
                ::PostMessageW(window, WM_CLOSE, 0, 0);
            }
        }
    });
}

} // namespace tarquel::test
