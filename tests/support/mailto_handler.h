#pragma once
// Registers a program as the handler of "mailto:" links for the length of a test and puts the
// previous handler back afterwards.
#include "winservices/unique_handle.h"

#include <optional>
#include <string>

namespace tarquel::test {

class mailto_handler {
  public:
    // `command` as the shell runs it, "%1" standing for the link.
    explicit mailto_handler(const std::wstring& command);
    mailto_handler(const mailto_handler&) = delete;
    mailto_handler& operator=(const mailto_handler&) = delete;
    ~mailto_handler();

  private:
    std::optional<std::wstring> previous_;
};

} // namespace tarquel::test
