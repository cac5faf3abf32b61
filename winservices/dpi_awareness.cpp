#include "winservices/dpi_awareness.h"

#include "winservices/module_function.h"
#include "winservices/unique_handle.h"

namespace tarquel::ui {

namespace {

// The functions of user32 that Windows 10 brought; null on systems without them.
struct dpi_functions {
    using set_context = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using get_dpi = UINT(WINAPI*)(HWND);
    using metric = int(WINAPI*)(int, UINT);
    set_context SetThreadDpiAwarenessContext;
    get_dpi GetDpiForWindow;
    metric GetSystemMetricsForDpi;
};

const dpi_functions& functions() noexcept {
    static const dpi_functions found = [] {
        const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
        return dpi_functions{
            find_function<dpi_functions::set_context>(user32, "SetThreadDpiAwarenessContext"),
            find_function<dpi_functions::get_dpi>(user32, "GetDpiForWindow"),
            find_function<dpi_functions::metric>(user32, "GetSystemMetricsForDpi")};
    }();
    return found;
}

int screen_dpi() noexcept {
    const unique_hdc screen(nullptr, ::GetDC(nullptr));
    return screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : design_dpi;
}

} // namespace

per_monitor_dpi_scope::per_monitor_dpi_scope() noexcept {
    if (const auto set = functions().SetThreadDpiAwarenessContext) {
        // Version 2 also scales the title bar and the system's own controls; systems before it
        // know only the first version.
        previous_ = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        if (!previous_)
            previous_ = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
}

per_monitor_dpi_scope::~per_monitor_dpi_scope() {
    if (previous_)
        functions().SetThreadDpiAwarenessContext(previous_);
}

int dpi_of(HWND window) noexcept {
    if (const auto get = functions().GetDpiForWindow; get && window)
        if (const UINT dpi = get(window))
            return static_cast<int>(dpi);
    return screen_dpi();
}

int system_metric(int index, int dpi) noexcept {
    if (const auto metric = functions().GetSystemMetricsForDpi)
        return metric(index, static_cast<UINT>(dpi));
    return ::MulDiv(::GetSystemMetrics(index), dpi, screen_dpi());
}

} // namespace tarquel::ui
