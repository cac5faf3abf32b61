#pragma once
// The library's windows follow the pixels per inch of the monitor they are on, whatever the host
// process declares: they are made in a per-monitor aware thread context where the system has one.
#include <windows.h>

namespace tarquel::ui {

// The pixels per inch the layouts were drawn for.
inline constexpr int design_dpi = 96;

// Makes the calling thread per-monitor DPI aware for its lifetime and restores the thread's
// awareness afterwards. Where the system has no thread awareness contexts it does nothing, and
// windows are made as before, at the screen's pixels per inch.
class per_monitor_dpi_scope {
  public:
    per_monitor_dpi_scope() noexcept;
    per_monitor_dpi_scope(const per_monitor_dpi_scope&) = delete;
    per_monitor_dpi_scope& operator=(const per_monitor_dpi_scope&) = delete;
    ~per_monitor_dpi_scope();

  private:
    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// The pixels per inch of `window`: the system's answer for the window where it has one, else the
// screen's.
int dpi_of(HWND window) noexcept;

// A system metric at `dpi`: scaled from the screen's where the system cannot answer for a DPI.
int system_metric(int index, int dpi) noexcept;

} // namespace tarquel::ui
