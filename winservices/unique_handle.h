#pragma once
// One owner type per handle kind: each closes its handle exactly once, on every path.
#include <windows.h>
#include <oleauto.h>
#include <wininet.h>

#include <utility>

namespace tarquel {

// A failed close means a handle that was already closed or never valid: a bug, which debug builds
// write to the debugger output with the owner that met it and the close's error.
inline void note_failed_close([[maybe_unused]] const char* owner) noexcept {
#ifndef NDEBUG
    // Written without allocating: the close may have failed for want of memory.
    char error[16] = {};
    char* digit = error + sizeof error - 1;
    for (DWORD rest = ::GetLastError(); digit == error + sizeof error - 1 || rest; rest /= 10)
        *--digit = static_cast<char>('0' + rest % 10);
    ::OutputDebugStringA(owner);
    ::OutputDebugStringA(": the close failed, error ");
    ::OutputDebugStringA(digit);
    ::OutputDebugStringA("\n");
#endif
}

template <typename Traits> class unique_any {
  public:
    using pointer = typename Traits::type;

    unique_any() noexcept = default;
    explicit unique_any(pointer value) noexcept : value_(value) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~unique_any() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::invalid(); }
    pointer release() noexcept { return std::exchange(value_, Traits::invalid()); }
    // Closes what was held. The thread's last error stays as it was, so that a caller reading it
    // after replacing a handle reads the error of its own failed call, not the close's.
    void reset(pointer value = Traits::invalid()) noexcept {
        const pointer old = std::exchange(value_, value);
        if (old == Traits::invalid())
            return;
        const DWORD error = ::GetLastError();
        if (!Traits::close(old))
            note_failed_close(__PRETTY_FUNCTION__);
        ::SetLastError(error);
    }
    // For out-arguments of the creating call; closes what is held first.
    pointer* put() noexcept {
        reset();
        return &value_;
    }

  private:
    pointer value_ = Traits::invalid();
};

template <typename T, auto Close> struct null_invalid_traits {
    using type = T;
    static constexpr T invalid() noexcept { return nullptr; }
    static bool close(T value) noexcept { return Close(value); }
};

struct invalid_value_traits {
    using type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool close(HANDLE value) noexcept { return ::CloseHandle(value); }
};

struct find_traits {
    using type = HANDLE;
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool close(HANDLE value) noexcept { return ::FindClose(value); }
};

// Each close tells whether it succeeded.
inline bool close_key(HKEY key) noexcept { return ::RegCloseKey(key) == ERROR_SUCCESS; }
inline bool close_handle(HANDLE handle) noexcept { return ::CloseHandle(handle); }
inline bool free_global(HGLOBAL memory) noexcept { return ::GlobalFree(memory) == nullptr; }
inline bool free_library(HMODULE module) noexcept { return ::FreeLibrary(module); }
inline bool free_bstr(BSTR text) noexcept {
    ::SysFreeString(text);
    return true;
}
// A destroyed window leaves events of the window system queued for the thread until the thread
// next looks at its messages, and a host that never pumps would pile them up call by call. The
// look asks for a message number that nobody posts, so no message of the host is taken.
inline void handle_destroyed_window_events() noexcept {
    MSG none;
    ::PeekMessageW(&none, nullptr, 0x7FFFFFFF, 0x7FFFFFFF, PM_NOREMOVE);
}
inline bool destroy_window(HWND window) noexcept {
    const bool destroyed = ::DestroyWindow(window);
    handle_destroyed_window_events();
    return destroyed;
}
inline bool remove_vectored_handler(PVOID handler) noexcept {
    return ::RemoveVectoredExceptionHandler(handler) != 0;
}
inline bool delete_gdi_object(HGDIOBJ object) noexcept { return ::DeleteObject(object); }
inline bool delete_dc(HDC dc) noexcept { return ::DeleteDC(dc); }
inline bool destroy_icon(HICON icon) noexcept { return ::DestroyIcon(icon); }
inline bool close_internet_handle(HINTERNET handle) noexcept {
    return ::InternetCloseHandle(handle);
}
// A timer of the thread pool: no turn is set any more, and one that is running has ended, before
// the timer goes.
inline bool close_pool_timer(PTP_TIMER timer) noexcept {
    ::SetThreadpoolTimer(timer, nullptr, 0, 0);
    ::WaitForThreadpoolTimerCallbacks(timer, TRUE);
    ::CloseThreadpoolTimer(timer);
    return true;
}

using unique_hkey = unique_any<null_invalid_traits<HKEY, close_key>>;
using unique_handle = unique_any<null_invalid_traits<HANDLE, close_handle>>;
using unique_snapshot = unique_any<invalid_value_traits>;
using unique_file = unique_any<invalid_value_traits>;
using unique_find = unique_any<find_traits>;
using unique_hglobal = unique_any<null_invalid_traits<HGLOBAL, free_global>>;
using unique_hmodule = unique_any<null_invalid_traits<HMODULE, free_library>>;
using unique_bstr = unique_any<null_invalid_traits<BSTR, free_bstr>>;
using unique_hwnd = unique_any<null_invalid_traits<HWND, destroy_window>>;
using unique_hfont = unique_any<null_invalid_traits<HFONT, delete_gdi_object>>;
using unique_hbitmap = unique_any<null_invalid_traits<HBITMAP, delete_gdi_object>>;
using unique_hicon = unique_any<null_invalid_traits<HICON, destroy_icon>>;
// A memory device context of CreateCompatibleDC.
using unique_mem_dc = unique_any<null_invalid_traits<HDC, delete_dc>>;
using unique_hinternet = unique_any<null_invalid_traits<HINTERNET, close_internet_handle>>;
using unique_vectored_handler = unique_any<null_invalid_traits<PVOID, remove_vectored_handler>>;
using unique_pool_timer = unique_any<null_invalid_traits<PTP_TIMER, close_pool_timer>>;

// The device context of a window, released to that window.
class unique_hdc {
  public:
    unique_hdc(HWND window, HDC dc) noexcept : window_(window), dc_(dc) {}
    unique_hdc(const unique_hdc&) = delete;
    unique_hdc& operator=(const unique_hdc&) = delete;
    ~unique_hdc() {
        if (!dc_)
            return;
        const DWORD error = ::GetLastError();
        if (!::ReleaseDC(window_, dc_))
            note_failed_close(__PRETTY_FUNCTION__);
        ::SetLastError(error);
    }
    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }

  private:
    HWND window_;
    HDC dc_;
};

// A VARIANT that is cleared when it goes.
class unique_variant {
  public:
    unique_variant() noexcept { ::VariantInit(&value_); }
    unique_variant(unique_variant&& other) noexcept : value_(other.value_) {
        ::VariantInit(&other.value_);
    }
    unique_variant(const unique_variant&) = delete;
    unique_variant& operator=(const unique_variant&) = delete;
    ~unique_variant() { ::VariantClear(&value_); }
    VARIANT* get() noexcept { return &value_; }
    const VARIANT* get() const noexcept { return &value_; }
    // Hands the value to `target`, which the caller has initialised or cleared.
    void release_to(VARIANT* target) noexcept {
        *target = value_;
        ::VariantInit(&value_);
    }

  private:
    VARIANT value_;
};

// The EXCEPINFO that a failed IDispatch::Invoke fills: its strings are freed when it goes.
class unique_excepinfo {
  public:
    unique_excepinfo() noexcept = default;
    unique_excepinfo(const unique_excepinfo&) = delete;
    unique_excepinfo& operator=(const unique_excepinfo&) = delete;
    ~unique_excepinfo() {
        free_bstr(info_.bstrSource);
        free_bstr(info_.bstrDescription);
        free_bstr(info_.bstrHelpFile);
    }
    EXCEPINFO* get() noexcept { return &info_; }

  private:
    EXCEPINFO info_{};
};

// A COM interface pointer that holds one reference.
template <typename T> class com_ptr {
  public:
    com_ptr() noexcept = default;
    com_ptr(T* value) noexcept : value_(value) {
        if (value_)
            value_->AddRef();
    }
    com_ptr(const com_ptr& other) noexcept : com_ptr(other.value_) {}
    com_ptr(com_ptr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    com_ptr& operator=(com_ptr other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~com_ptr() { reset(); }

    // Takes over a reference that the caller already holds.
    static com_ptr attach(T* value) noexcept {
        com_ptr result;
        result.value_ = value;
        return result;
    }
    // Releases the reference; the thread's last error stays as it was, as with the handles.
    void reset() noexcept {
        if (T* old = std::exchange(value_, nullptr)) {
            const DWORD error = ::GetLastError();
            old->Release();
            ::SetLastError(error);
        }
    }
    T* get() const noexcept { return value_; }
    T* operator->() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    T** put() noexcept {
        reset();
        return &value_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    // Hands the reference to an out-argument.
    T* detach() noexcept { return std::exchange(value_, nullptr); }

  private:
    T* value_ = nullptr;
};

} // namespace tarquel
