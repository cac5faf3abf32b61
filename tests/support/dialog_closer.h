#pragma once
// Closes the main error dialog of an interactive entry call with its close box, which leaves
// Action as it was, for tests that are about something else. Stops looking when it goes out of
// scope.
#include "tests/support/ui_driver.h"

#include <atomic>
#include <thread>

namespace tarquel::test {

class dialog_closer {
  public:
    dialog_closer()
        : thread_([this] {
              while (!stop_) {
                  if (const HWND window = wait_for_window(L"Unexpected Error", 100)) {
                      ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                      return;
                  }
              }
          }) {}
    dialog_closer(const dialog_closer&) = delete;
    dialog_closer& operator=(const dialog_closer&) = delete;
    ~dialog_closer() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace tarquel::test
